/*
 * Checks links against a list of https hosts, opens accepted ones with the given program, and
 * probes whether the executable's folder takes new files. abrir_enlace replies at once when the
 * check or the start fails, and otherwise from the callback it gives the launcher.
 */
#include "lib/enlaces.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace skiro {

bool enlace_permitido(std::string_view enlace, std::span<const std::string_view> hosts) {
  constexpr std::string_view esquema = "https://";
  if (enlace.size() < 8 || !enlace.starts_with(esquema)) return false;
  std::string_view resto = enlace.substr(esquema.size());
  std::string_view host = resto.substr(0, resto.find_first_of("/?#"));
  // Refuses ports and user names before the list is consulted, so a listed "a.org" does not admit
  // "a.org:443".
  if (host.find_first_of(":@") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < resto.size(); ++i) {
    auto b = static_cast<unsigned char>(resto[i]);
    if (b < 0x20 || b == 0x7F) return false;
    // U+0080–U+009F in UTF-8.
    if (b == 0xC2 && i + 1 < resto.size()) {
      // C2 alone proves nothing, since it also leads ordinary characters such as U+00A0 (C2 A0);
      // the second byte decides.
      auto c = static_cast<unsigned char>(resto[i + 1]);
      if (c >= 0x80 && c <= 0x9F) return false;
    }
  }
  if (host.empty()) return false;
  return std::ranges::find(hosts, host) != hosts.end();
}

void abrir_enlace(std::string_view enlace, std::span<const std::string_view> hosts, plataforma::Lanzador& lanzador,
                  std::function<void(resultado<json>)> responder, const std::string& programa) {
  if (!enlace_permitido(enlace, hosts)) {
    responder(std::unexpected(codigo_error("enlace_no_permitido")));
    return;
  }
  // The link starts with "https://", so the handler cannot take it for an option.
  auto r = std::make_shared<std::function<void(resultado<json>)>>(std::move(responder));
  if (!lanzador.lanzar(programa, {"xdg-open", std::string(enlace)}, [r] { (*r)(json(nullptr)); })) {
    (*r)(std::unexpected(codigo_error("no_se_pudo_abrir")));
  }
}

bool copia_reemplazable(const std::optional<std::filesystem::path>& ejecutable, pid_t pid) {
  if (!ejecutable) return false;
  if (ejecutable->string().find("/AppTranslocation/") != std::string::npos) return false;
  if (!ejecutable->has_parent_path()) return false;
  auto sonda = ejecutable->parent_path() / (".tolvek-update-probe-" + std::to_string(pid));
  // O_EXCL makes the open fail if the name already exists, so the unlink below only ever follows a
  // file created here; a leftover probe of that name answers false.
  int fd = ::open(sonda.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::unlink(sonda.c_str());  // a failed removal is not reported
  ::close(fd);
  return true;
}

bool copia_reemplazable() {
  std::error_code ec;
  // On Linux this link names the running executable; if it cannot be read, the empty optional
  // makes the other overload answer false.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return copia_reemplazable(ec ? std::nullopt : std::optional(p), ::getpid());
}

}  // namespace skiro
