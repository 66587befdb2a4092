/*
 * Works on a folder through an open descriptor, so its entries are looked up relative to that
 * folder and not through a path that may since lead elsewhere. abrir makes an object from a path
 * and subcarpeta derives another from one already open; each owns its descriptor and closes it on
 * destruction. Operations that return FalloArchivo set its first field to true when the entry is
 * of an unexpected kind, such as a link, and otherwise leave it false and carry the system's error
 * text.
 */
#include "plataforma/carpeta_abierta.hpp"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace skiro::plataforma {

namespace {

// A string_view need not end in a null byte, as the system calls require. The temporary copy lives
// until the end of the full expression that makes the call.
std::string nombre_c(std::string_view n) { return std::string(n); }

// Reads errno on entry, so it has to run before any other call can overwrite the value.
FalloArchivo fallo_os() { return FalloArchivo{false, texto_error_sistema(errno)}; }
FalloArchivo redirigido() { return FalloArchivo{true, {}}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string texto_error_sistema(int codigo) {
  // Created once and kept for the life of the process. The "C" locale keeps the text the same
  // whatever the user's language: code 2 gives "No such file or directory (os error 2)".
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const char* mensaje = c != static_cast<locale_t>(nullptr) ? strerror_l(codigo, c) : std::strerror(codigo);
  return std::string(mensaje) + " (os error " + std::to_string(codigo) + ")";
}

int codigo_archivo_grande() { return EFBIG; }

std::uint64_t id_proceso() { return static_cast<std::uint64_t>(::getpid()); }

std::optional<CarpetaAbierta> CarpetaAbierta::abrir(const std::string& ruta) {
  // A relative path would depend on the current working directory, so it is refused.
  if (ruta.empty() || ruta.front() != '/') return std::nullopt;
  // O_NOFOLLOW applies to the last component only; links earlier in the path are still followed.
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return CarpetaAbierta(fd);
}

CarpetaAbierta& CarpetaAbierta::operator=(CarpetaAbierta&& o) noexcept {
  // Without this check a self-move would close the descriptor and then lose its number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    // -1 marks the source as empty, so its destructor does not close the descriptor now owned
    // here.
    o.fd_ = -1;
  }
  return *this;
}

CarpetaAbierta::~CarpetaAbierta() {
  if (fd_ >= 0) ::close(fd_);
}

TipoEntrada CarpetaAbierta::tipo(std::string_view nombre) const {
  struct stat st {};
  // Any fstatat failure ends up as nada, not just a missing entry.
  if (::fstatat(fd_, nombre_c(nombre).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TipoEntrada::nada;
  if (S_ISLNK(st.st_mode)) return TipoEntrada::enlace;
  if (S_ISDIR(st.st_mode)) return TipoEntrada::carpeta;
  if (S_ISREG(st.st_mode)) return TipoEntrada::archivo;
  return TipoEntrada::otro;
}

bool CarpetaAbierta::alcanzable(std::string_view nombre) const {
  struct stat st {};
  // Flag 0 follows links, so a dangling link gives false here while tipo answers enlace.
  return ::fstatat(fd_, nombre_c(nombre).c_str(), &st, 0) == 0;
}

std::optional<std::string> CarpetaAbierta::canonica(const std::string& ruta) const {
  std::unique_ptr<char, decltype(&std::free)> c(::realpath(ruta.c_str(), nullptr), &std::free);
  if (!c) return std::nullopt;
  struct stat abierta {}, resuelta {};
  if (::fstat(fd_, &abierta) != 0 || ::stat(c.get(), &resuelta) != 0) return std::nullopt;
  // The path is resolved afresh and may now name another folder; it is returned only if device and
  // inode match the open one.
  if (abierta.st_dev != resuelta.st_dev || abierta.st_ino != resuelta.st_ino) return std::nullopt;
  return std::string(c.get());
}

std::expected<CarpetaAbierta, FalloArchivo> CarpetaAbierta::subcarpeta(std::string_view nombre) const {
  const int fd = ::openat(fd_, nombre_c(nombre).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // With O_DIRECTORY, a link or a plain file in the folder's place shows up as ENOTDIR.
    if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(redirigido());
    return std::unexpected(fallo_os());
  }
  return CarpetaAbierta(fd);
}

std::expected<void, FalloArchivo> CarpetaAbierta::crear_carpeta(std::string_view nombre) const {
  // The process umask may clear bits of 0755. An existing entry is an error.
  if (::mkdirat(fd_, nombre_c(nombre).c_str(), 0755) != 0) return std::unexpected(fallo_os());
  return {};
}

std::expected<std::string, FalloArchivo> CarpetaAbierta::leer(std::string_view nombre, std::size_t maximo) const {
  // O_NONBLOCK: a FIFO in place of the file must not stall the open.
  Fd fd(::openat(fd_, nombre_c(nombre).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ELOOP || errno == EISDIR) return std::unexpected(redirigido());
    return std::unexpected(fallo_os());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(fallo_os());
  // Checked on the open descriptor, so the entry tested is the one read. A directory opens
  // read-only without error and is turned away here.
  if (!S_ISREG(st.st_mode)) return std::unexpected(redirigido());
  const FalloArchivo grande{false, texto_error_sistema(EFBIG)};
  if (static_cast<std::size_t>(st.st_size) > maximo) return std::unexpected(grande);
  // The extra byte reveals growth after fstat: with maximo 10 the buffer takes 11, and filling the
  // 11th means the file is too big.
  std::string bytes(maximo + 1, '\0');
  std::size_t leidos = 0;
  while (leidos < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + leidos, bytes.size() - leidos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fallo_os());
    }
    if (n == 0) break;
    leidos += static_cast<std::size_t>(n);
  }
  if (leidos > maximo) return std::unexpected(grande);  // grew while read
  bytes.resize(leidos);
  return bytes;
}

std::expected<void, FalloArchivo> CarpetaAbierta::reemplazar(std::string_view nombre, std::string_view bytes) const {
  const std::string n = nombre_c(nombre);
  // Without O_TRUNC: nothing is cut before the entry is known to be a regular file.
  Fd fd(::openat(fd_, n.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
  if (fd.get() < 0) {
    // ENXIO is what a non-blocking open for writing gives on a FIFO that has no reader.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return std::unexpected(redirigido());
    return std::unexpected(fallo_os());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(fallo_os());
  if (!S_ISREG(st.st_mode)) return std::unexpected(redirigido());
  if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(fallo_os());
  std::size_t escritos = 0;
  // write may take fewer bytes than asked, so the loop goes on from escritos. Empty input skips it
  // and leaves an empty file.
  while (escritos < bytes.size()) {
    const ssize_t w = ::write(fd.get(), bytes.data() + escritos, bytes.size() - escritos);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fallo_os());
    }
    escritos += static_cast<std::size_t>(w);
  }
  return {};
}

}  // namespace skiro::plataforma
