#include "plataforma/archivos.hpp"
#include "plataforma/linux/descriptor.hpp"

#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace skiro::plataforma {

bool RasgosArchivo::cerrar(tipo h) noexcept { return ::close(static_cast<int>(h)) == 0; }

namespace {

std::string texto_error_sistema(int codigo) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const char* mensaje = c != static_cast<locale_t>(nullptr) ? strerror_l(codigo, c) : std::strerror(codigo);
  return std::string(mensaje) + " (os error " + std::to_string(codigo) + ")";
}

FalloArchivo fallo(FalloArchivo::Tipo tipo, int codigo) { return FalloArchivo{tipo, texto_error_sistema(codigo)}; }

// How an open that follows no link tells that the entry is not a file: a link or a folder,
// and when writing also a FIFO without a reader or a device.
enum class Apertura { otra, lectura, escritura };

// The failure of a call that set errno.
FalloArchivo fallo_errno(Apertura apertura = Apertura::otra) {
  const int e = errno;
  const bool no_es_archivo =
      apertura != Apertura::otra && (e == ELOOP || e == EISDIR || (apertura == Apertura::escritura && e == ENXIO));
  if (no_es_archivo) return fallo(FalloArchivo::redirigido, e);
  if (e == ENOENT || e == ENOTDIR) return fallo(FalloArchivo::no_existe, e);
  return fallo(FalloArchivo::no_disponible, e);
}

FalloArchivo no_es_archivo() { return FalloArchivo{FalloArchivo::redirigido, {}}; }

std::string nombre_c(std::string_view n) { return std::string(n); }

bool escribir_todo(int fd, std::span<const std::uint8_t> datos) {
  while (!datos.empty()) {
    const ssize_t n = ::write(fd, datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    datos = datos.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// The whole content of a regular file already open, at most `limite` bytes.
std::expected<std::string, FalloArchivo> leer_acotado(int fd, std::size_t limite) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(fallo_errno());
  if (!S_ISREG(st.st_mode)) return std::unexpected(no_es_archivo());
  const auto grande = std::unexpected(fallo(FalloArchivo::demasiado_grande, EFBIG));
  if (static_cast<std::uintmax_t>(st.st_size) > limite) return grande;
  // Sized without filling: read() writes every byte that is kept, and a zero fill of a
  // 20 MiB buffer costs about as much as the read itself.
  std::string datos;
  const auto ampliar = [&datos](std::size_t n) {
    datos.resize_and_overwrite(n, [](char*, std::size_t m) { return m; });
  };
  ampliar(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t leido = 0;
  for (;;) {
    if (leido == datos.size()) {
      // The file grew since fstat: keep going, but never past the limit.
      if (datos.size() > limite) return grande;
      ampliar(std::min(datos.size() * 2, limite + 1));
    }
    const ssize_t n = ::read(fd, datos.data() + leido, datos.size() - leido);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fallo_errno());
    }
    if (n == 0) break;
    leido += static_cast<std::size_t>(n);
  }
  if (leido > limite) return grande;
  datos.resize(leido);
  return datos;
}

bool sincronizar_carpeta(const std::filesystem::path& carpeta) {
  ManejadorArchivo d(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return false;
  // Some file systems cannot sync a folder at all; that is not a failed write.
  return ::fsync(descriptor(d)) == 0 || errno == EINVAL;
}

// Attempts at the temporary file when other saves keep renaming it away under us.
constexpr int kIntentosBloqueo = 64;

// Another instance holds the lock only while it writes one file; a stopped one must not
// freeze the caller (the main thread) for good, so the wait is bounded (about 2 s).
constexpr auto kPausaBloqueo = std::chrono::milliseconds(2);
constexpr int kEsperasBloqueo = 1000;

bool bloquear(int fd) {
  for (int i = 0; i < kEsperasBloqueo; ++i) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(kPausaBloqueo);
  }
  return false;
}

}  // namespace

std::expected<std::string, FalloArchivo> leer_archivo(const std::filesystem::path& ruta, std::size_t limite) {
  // O_NONBLOCK: a FIFO planted on the path must not hang the caller.
  ManejadorArchivo d(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!d) return std::unexpected(fallo_errno());
  return leer_acotado(descriptor(d), limite);
}

std::expected<void, FalloArchivo> reemplazar_archivo(const std::filesystem::path& destino,
                                                     const std::filesystem::path& temporal,
                                                     std::span<const std::uint8_t> datos) {
  for (int intento = 0; intento < kIntentosBloqueo; ++intento) {
    // No O_TRUNC here: another save may be writing this file; truncate once it is ours.
    ManejadorArchivo d(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!d) {
      if (errno == EINTR) continue;
      return std::unexpected(fallo_errno(Apertura::escritura));
    }
    struct stat abierto {};
    if (::fstat(descriptor(d), &abierto) != 0) return std::unexpected(fallo_errno());
    if (!S_ISREG(abierto.st_mode)) return std::unexpected(no_es_archivo());
    if (!bloquear(descriptor(d))) return std::unexpected(fallo_errno());
    // While we waited, the save that held the lock may have renamed this very file over
    // the target; writing into it now would tear the live file. Start again on the name.
    struct stat en_ruta {};
    if (::lstat(temporal.c_str(), &en_ruta) != 0) {
      if (errno == ENOENT) continue;
      return std::unexpected(fallo_errno());
    }
    if (en_ruta.st_ino != abierto.st_ino || en_ruta.st_dev != abierto.st_dev) continue;

    // A leftover from an older save keeps its mode otherwise; best effort on file
    // systems without modes.
    (void)::fchmod(descriptor(d), S_IRUSR | S_IWUSR);
    if (::ftruncate(descriptor(d), 0) != 0 || !escribir_todo(descriptor(d), datos))
      return std::unexpected(fallo_errno());
    // Without this a power loss can leave the renamed file empty.
    if (::fsync(descriptor(d)) != 0) return std::unexpected(fallo_errno());
    if (::rename(temporal.c_str(), destino.c_str()) != 0) return std::unexpected(fallo_errno());
    // Best effort: once renamed, the new content is what every reader gets; the folder's
    // sync only hastens the rename to the disk.
    (void)sincronizar_carpeta(destino.parent_path());
    return {};  // the lock goes with the descriptor
  }
  return std::unexpected(FalloArchivo{});
}

std::expected<bool, FalloArchivo> borrar_archivo(const std::filesystem::path& ruta) {
  if (::unlink(ruta.c_str()) == 0) return true;
  const FalloArchivo f = fallo_errno();
  if (f.tipo == FalloArchivo::no_existe) return false;
  return std::unexpected(f);
}

bool renombrar_sincronizado(const std::filesystem::path& desde, const std::filesystem::path& hacia) {
  if (::rename(desde.c_str(), hacia.c_str()) != 0) return false;
  (void)sincronizar_carpeta(hacia.parent_path());
  return true;
}

bool crear_carpeta_privada(const std::filesystem::path& carpeta) {
  struct stat st {};
  if (::stat(carpeta.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  const auto padre = carpeta.parent_path();
  if (padre != carpeta && !padre.empty() && !crear_carpeta_privada(padre)) return false;
  if (::mkdir(carpeta.c_str(), S_IRWXU) == 0) return true;
  // Someone else may have made it in between.
  return errno == EEXIST && ::stat(carpeta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

BloqueoArchivo::BloqueoArchivo(ManejadorArchivo m) : m_(std::move(m)) {}
Archivo::Archivo(ManejadorArchivo m) : m_(std::move(m)) {}
CarpetaAbierta::CarpetaAbierta(ManejadorArchivo m) : m_(std::move(m)) {}

std::optional<BloqueoArchivo> BloqueoArchivo::tomar(const std::filesystem::path& ruta) {
  ManejadorArchivo m(::open(ruta.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!m) return std::nullopt;
  struct stat st {};
  if (::fstat(descriptor(m), &st) != 0 || !S_ISREG(st.st_mode) || !bloquear(descriptor(m))) return std::nullopt;
  return BloqueoArchivo(std::move(m));
}

std::optional<Archivo> Archivo::abrir(const std::filesystem::path& ruta) {
  // O_NONBLOCK: a FIFO or a device on the path must not hold the open (nor a read) for
  // ever; only a regular file is kept, and for it the flag changes nothing.
  ManejadorArchivo m(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!m) return std::nullopt;
  struct stat st {};
  if (::fstat(descriptor(m), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Archivo(std::move(m));
}

std::optional<Archivo> Archivo::crear_privado(const std::filesystem::path& ruta) {
  ManejadorArchivo m(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!m) return std::nullopt;
  return Archivo(std::move(m));
}

std::optional<Archivo::Identidad> Archivo::identidad() const {
  struct stat st {};
  if (!m_ || ::fstat(descriptor(m_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identidad{static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   st.st_mtim.tv_sec,
                   st.st_mtim.tv_nsec,
                   st.st_ctim.tv_sec,
                   st.st_ctim.tv_nsec};
}

std::optional<std::size_t> Archivo::leer(std::span<std::uint8_t> destino) {
  for (;;) {
    const ssize_t n = ::read(descriptor(m_), destino.data(), destino.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

bool Archivo::escribir(std::span<const std::uint8_t> datos) { return escribir_todo(descriptor(m_), datos); }

bool Archivo::cerrar_sincronizado() {
  const bool ok = m_ && ::fsync(descriptor(m_)) == 0;
  return m_.cerrar() && ok;
}

std::optional<CarpetaAbierta> CarpetaAbierta::abrir(const std::string& ruta) {
  if (ruta.empty() || ruta.front() != '/') return std::nullopt;
  ManejadorArchivo m(::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!m) return std::nullopt;
  return CarpetaAbierta(std::move(m));
}

TipoEntrada CarpetaAbierta::tipo(std::string_view nombre) const {
  struct stat st {};
  if (::fstatat(descriptor(m_), nombre_c(nombre).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TipoEntrada::nada;
  if (S_ISLNK(st.st_mode)) return TipoEntrada::enlace;
  if (S_ISDIR(st.st_mode)) return TipoEntrada::carpeta;
  if (S_ISREG(st.st_mode)) return TipoEntrada::archivo;
  return TipoEntrada::otro;
}

bool CarpetaAbierta::alcanzable(std::string_view nombre) const {
  struct stat st {};
  return ::fstatat(descriptor(m_), nombre_c(nombre).c_str(), &st, 0) == 0;
}

std::optional<std::string> CarpetaAbierta::canonica(const std::string& ruta) const {
  std::unique_ptr<char, decltype(&std::free)> c(::realpath(ruta.c_str(), nullptr), &std::free);
  if (!c) return std::nullopt;
  struct stat abierta {
  }, resuelta{};
  if (::fstat(descriptor(m_), &abierta) != 0 || ::stat(c.get(), &resuelta) != 0) return std::nullopt;
  if (abierta.st_dev != resuelta.st_dev || abierta.st_ino != resuelta.st_ino) return std::nullopt;
  return std::string(c.get());
}

std::expected<CarpetaAbierta, FalloArchivo> CarpetaAbierta::subcarpeta(std::string_view nombre) const {
  ManejadorArchivo m(
      ::openat(descriptor(m_), nombre_c(nombre).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!m) {
    // ENOTDIR here: the entry itself is something other than a folder.
    if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(fallo(FalloArchivo::redirigido, errno));
    return std::unexpected(fallo_errno());
  }
  return CarpetaAbierta(std::move(m));
}

std::expected<void, FalloArchivo> CarpetaAbierta::crear_carpeta(std::string_view nombre) const {
  if (::mkdirat(descriptor(m_), nombre_c(nombre).c_str(), 0755) != 0) return std::unexpected(fallo_errno());
  return {};
}

std::expected<std::string, FalloArchivo> CarpetaAbierta::leer(std::string_view nombre, std::size_t maximo) const {
  // O_NONBLOCK: a FIFO in place of the file must not stall the open.
  ManejadorArchivo m(
      ::openat(descriptor(m_), nombre_c(nombre).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!m) return std::unexpected(fallo_errno(Apertura::lectura));
  return leer_acotado(descriptor(m), maximo);
}

std::expected<void, FalloArchivo> CarpetaAbierta::reemplazar(std::string_view nombre, std::string_view bytes) const {
  // Without O_TRUNC: nothing is cut before the entry is known to be a regular file.
  ManejadorArchivo m(::openat(descriptor(m_), nombre_c(nombre).c_str(),
                              O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
  if (!m) return std::unexpected(fallo_errno(Apertura::escritura));
  struct stat st {};
  if (::fstat(descriptor(m), &st) != 0) return std::unexpected(fallo_errno());
  if (!S_ISREG(st.st_mode)) return std::unexpected(no_es_archivo());
  if (::ftruncate(descriptor(m), 0) != 0 ||
      !escribir_todo(descriptor(m), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))) {
    return std::unexpected(fallo_errno());
  }
  return {};
}

}  // namespace skiro::plataforma
