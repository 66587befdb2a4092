#include "plataforma/archivo_atomico.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace skiro::plataforma {

namespace {

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool no_existe(int e) { return e == ENOENT || e == ENOTDIR; }

bool escribir_todo(int fd, std::span<const std::uint8_t> datos) {
  std::size_t hecho = 0;
  while (hecho < datos.size()) {
    const ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    hecho += static_cast<std::size_t>(n);
  }
  return true;
}

bool sincronizar_carpeta(const std::filesystem::path& carpeta) {
  Descriptor d(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) return false;
  // Some file systems cannot sync a folder at all; that is not a failed write.
  return ::fsync(d.fd) == 0 || errno == EINVAL;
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
  Descriptor d(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (d.fd < 0) return std::unexpected(no_existe(errno) ? FalloArchivo::no_existe : FalloArchivo::no_disponible);
  struct stat st{};
  if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(FalloArchivo::no_disponible);
  if (static_cast<std::uintmax_t>(st.st_size) > limite) return std::unexpected(FalloArchivo::demasiado_grande);
  // Sized without filling: read() writes every byte that is kept, and a zero fill of a
  // 20 MiB buffer costs about as much as the read itself.
  std::string datos;
  const auto ampliar = [&datos](std::size_t n) { datos.resize_and_overwrite(n, [](char*, std::size_t m) { return m; }); };
  ampliar(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t leido = 0;
  for (;;) {
    if (leido == datos.size()) {
      // The file grew since fstat: keep going, but never past the limit.
      if (datos.size() > limite) return std::unexpected(FalloArchivo::demasiado_grande);
      ampliar(std::min(datos.size() * 2, limite + 1));
    }
    const ssize_t n = ::read(d.fd, datos.data() + leido, datos.size() - leido);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FalloArchivo::no_disponible);
    }
    if (n == 0) break;
    leido += static_cast<std::size_t>(n);
  }
  if (leido > limite) return std::unexpected(FalloArchivo::demasiado_grande);
  datos.resize(leido);
  return datos;
}

std::expected<void, FalloArchivo> reemplazar_archivo(const std::filesystem::path& destino,
                                                     const std::filesystem::path& temporal,
                                                     std::span<const std::uint8_t> datos) {
  const auto fallo = std::unexpected(FalloArchivo::no_disponible);
  for (int intento = 0; intento < kIntentosBloqueo; ++intento) {
    // No O_TRUNC here: another save may be writing this file; truncate once it is ours.
    Descriptor d(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (d.fd < 0) {
      if (errno == EINTR) continue;
      return fallo;
    }
    struct stat abierto{};
    if (::fstat(d.fd, &abierto) != 0 || !S_ISREG(abierto.st_mode)) return fallo;
    if (!bloquear(d.fd)) return fallo;
    // While we waited, the save that held the lock may have renamed this very file over
    // the target; writing into it now would tear the live file. Start again on the name.
    struct stat en_ruta{};
    if (::lstat(temporal.c_str(), &en_ruta) != 0) {
      if (errno == ENOENT) continue;
      return fallo;
    }
    if (en_ruta.st_ino != abierto.st_ino || en_ruta.st_dev != abierto.st_dev) continue;

    // A leftover from an older save keeps its mode otherwise; best effort on file
    // systems without modes.
    (void)::fchmod(d.fd, S_IRUSR | S_IWUSR);
    if (::ftruncate(d.fd, 0) != 0) return fallo;
    if (!escribir_todo(d.fd, datos)) return fallo;
    // Without this a power loss can leave the renamed file empty.
    if (::fsync(d.fd) != 0) return fallo;
    if (::rename(temporal.c_str(), destino.c_str()) != 0) return fallo;
    if (!sincronizar_carpeta(destino.parent_path())) return fallo;
    return {};  // the lock goes with the descriptor
  }
  return fallo;
}

std::expected<bool, FalloArchivo> borrar_archivo(const std::filesystem::path& ruta) {
  if (::unlink(ruta.c_str()) == 0) return true;
  if (no_existe(errno)) return false;
  return std::unexpected(FalloArchivo::no_disponible);
}

std::optional<BloqueoArchivo> BloqueoArchivo::tomar(const std::filesystem::path& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return std::nullopt;
  BloqueoArchivo b(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !bloquear(fd)) return std::nullopt;
  return b;
}

BloqueoArchivo::~BloqueoArchivo() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Archivo> Archivo::abrir(const std::filesystem::path& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Archivo(fd);
}

std::optional<Archivo> Archivo::crear_privado(const std::filesystem::path& ruta) {
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  return Archivo(fd);
}

Archivo::~Archivo() {
  if (fd_ >= 0) ::close(fd_);
}

Archivo& Archivo::operator=(Archivo&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

std::optional<Archivo::Identidad> Archivo::identidad() const {
  struct stat st{};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identidad{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::optional<std::size_t> Archivo::leer(std::span<std::uint8_t> destino) {
  for (;;) {
    const ssize_t n = ::read(fd_, destino.data(), destino.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

bool Archivo::escribir(std::span<const std::uint8_t> datos) { return escribir_todo(fd_, datos); }

bool Archivo::cerrar_sincronizado() {
  const bool ok = ::fsync(fd_) == 0;
  const bool cerrado = ::close(fd_) == 0;
  fd_ = -1;
  return ok && cerrado;
}

bool renombrar_sincronizado(const std::filesystem::path& desde, const std::filesystem::path& hacia) {
  if (::rename(desde.c_str(), hacia.c_str()) != 0) return false;
  (void)sincronizar_carpeta(hacia.parent_path());
  return true;
}

bool crear_carpeta_privada(const std::filesystem::path& carpeta) {
  struct stat st{};
  if (::stat(carpeta.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  const auto padre = carpeta.parent_path();
  if (padre != carpeta && !padre.empty() && !crear_carpeta_privada(padre)) return false;
  if (::mkdir(carpeta.c_str(), S_IRWXU) == 0) return true;
  // Someone else may have made it in between.
  return errno == EEXIST && ::stat(carpeta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace skiro::plataforma
