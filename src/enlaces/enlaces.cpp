/*
 * Decides whether a link may be opened, hands an accepted one to the URL handler, and tests
 * whether the executable's folder takes new files. abrir_enlace launches nothing until
 * enlace_permitido agrees, and it reports refusals and failed starts through the same responder as
 * success.
 */
#include "enlaces/enlaces.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "plataforma/sistema.hpp"

namespace skiro {

namespace {

// No C0 control, DEL or C1 control (U+0080–U+009F in UTF-8).
bool sin_controles(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x20 || b == 0x7F) return false;
    // A C1 control is C2 followed by 80 to 9F; C2 A0 (U+00A0) is outside that range and passes.
    if (b == 0xC2 && i + 1 < t.size()) {
      auto c = static_cast<unsigned char>(t[i + 1]);
      if (c >= 0x80 && c <= 0x9F) return false;
    }
  }
  return true;
}

}  // namespace

bool enlace_permitido(std::string_view enlace, std::span<const std::string_view> hosts,
                      std::span<const std::string_view> origenes) {
  for (std::string_view o : origenes) {
    if (!o.empty() && enlace.starts_with(o)) {
      std::string_view resto = enlace.substr(o.size());
      if ((resto.empty() || std::string_view("/?#").find(resto.front()) != std::string_view::npos) &&
          sin_controles(resto)) {
        return true;
      }
    }
  }
  constexpr std::string_view esquema = "https://";
  if (enlace.size() < 8 || !enlace.starts_with(esquema)) return false;
  std::string_view resto = enlace.substr(esquema.size());
  std::string_view host = resto.substr(0, resto.find_first_of("/?#"));
  if (host.find_first_of(":@") != std::string_view::npos) return false;
  if (!sin_controles(resto)) return false;
  if (host.empty()) return false;
  return std::ranges::find(hosts, host) != hosts.end();
}

void abrir_enlace(std::string_view enlace, std::span<const std::string_view> hosts, plataforma::Lanzador& lanzador,
                  std::function<void(resultado<json>)> responder, const plataforma::AbridorEnlaces& abridor,
                  std::span<const std::string_view> origenes) {
  if (!enlace_permitido(enlace, hosts, origenes)) {
    responder(std::unexpected(codigo_error("enlace_no_permitido")));
    return;
  }
  // The link starts with "https://" or "http://", so the handler cannot take it for an option.
  auto r = std::make_shared<std::function<void(resultado<json>)>>(std::move(responder));
  std::vector<std::string> argv = abridor.argumentos;
  argv.emplace_back(enlace);
  // responder now lives in r, shared by the end callback and the failure branch. It runs just once
  // only if lanzar never calls the callback after returning false.
  if (!lanzador.lanzar(abridor.programa, argv, [r] { (*r)(json(nullptr)); })) {
    (*r)(std::unexpected(codigo_error("no_se_pudo_abrir")));
  }
}

bool copia_reemplazable(const std::optional<std::filesystem::path>& ejecutable, std::uint64_t pid) {
  if (!ejecutable) return false;
  // macOS can run a downloaded app from a temporary read-only location under this path, which is
  // not where the real copy lives.
  if (ejecutable->string().find("/AppTranslocation/") != std::string::npos) return false;
  if (!ejecutable->has_parent_path()) return false;
  // The process id in the name keeps two running instances from probing with the same file.
  return plataforma::probar_creacion(ejecutable->parent_path() / (".tolvek-update-probe-" + std::to_string(pid)));
}

bool copia_reemplazable() { return copia_reemplazable(plataforma::ruta_ejecutable(), plataforma::id_proceso()); }

}  // namespace skiro
