/*
 * Keeps a downloaded installer in a private folder and carries it from bytes to a running process.
 * preparar_instalador() creates the folder and an empty file; the expected order is then
 * escribir(), cerrar_escritura(), leer(), hacer_ejecutable() and lanzar(). That order matters:
 * hacer_ejecutable() needs the descriptor that leer() opens, and Linux refuses to run a file that
 * is still open for writing. The object owns the folder and deletes it unless the launch
 * succeeded.
 */
#include "plataforma/instalador.hpp"
#include "plataforma/linux/descriptor.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/archivos.hpp"

extern char** environ;

namespace skiro::plataforma {
namespace {

// A private folder (0700) for the download, under the user's cache folder.
std::optional<std::filesystem::path> carpeta_descarga() {
  std::filesystem::path base;
  // A relative or empty value counts as unset, so XDG_CACHE_HOME=cache falls through to HOME; with
  // neither usable there is no folder and preparar_instalador() returns null.
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && x[0] == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    base = std::filesystem::path(h) / ".cache";
  } else {
    return std::nullopt;
  }
  base /= "com.dorem.skiroNusta";
  std::error_code ec;
  // The error is not looked at here: if the base folder is missing, mkdtemp() below fails and
  // reports it.
  std::filesystem::create_directories(base, ec);
  std::string plantilla = (base / "actualizacion-XXXXXX").string();
  if (!::mkdtemp(plantilla.data())) return std::nullopt;
  return std::filesystem::path(plantilla);
}

class InstaladorLinux final : public Instalador {
 public:
  InstaladorLinux(std::filesystem::path carpeta, int fd) : carpeta_(std::move(carpeta)), escritura_(fd) {}
  ~InstaladorLinux() override {
    escritura_.cerrar();
    lectura_.cerrar();
    // A started installer runs from this folder, so it has to stay; otherwise the download is
    // thrown away.
    if (!lanzado_) {
      std::error_code ec;
      std::filesystem::remove_all(carpeta_, ec);
    }
  }

  bool escribir(std::span<const std::uint8_t> datos) override {
    while (!datos.empty()) {
      // write() may take only part: of 1000 bytes with 600 taken, the loop goes on with the last
      // 400.
      ssize_t n = ::write(descriptor(escritura_), datos.data(), datos.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      datos = datos.subspan(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool cerrar_escritura() override {
    // A failed fsync() still lets the descriptor be closed, and both must succeed for true.
    bool ok = escritura_ && ::fsync(descriptor(escritura_)) == 0;
    return escritura_.cerrar() && ok;
  }

  bool leer(const std::function<void(std::span<const std::uint8_t>)>& trozo) override {
    lectura_ = ManejadorArchivo(::open(ruta().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lectura_) return false;
    std::vector<std::uint8_t> buf(1 << 16);
    for (;;) {
      ssize_t n = ::read(descriptor(lectura_), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      trozo(std::span(buf.data(), static_cast<std::size_t>(n)));
    }
  }

  // fchmod() acts on the open file that leer() read, not on whatever the path names by now.
  bool hacer_ejecutable() override { return lectura_ && ::fchmod(descriptor(lectura_), 0700) == 0; }

  // Its own session, so it outlives us; stdin from /dev/null, nothing else of ours inherited.
  bool lanzar() override {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t acciones;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&acciones);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t vacio, todas;
    sigemptyset(&vacio);
    sigfillset(&todas);
    posix_spawnattr_setsigmask(&attr, &vacio);
    posix_spawnattr_setsigdefault(&attr, &todas);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
    std::string r = ruta().string();
    char* argv[] = {r.data(), nullptr};
    pid_t pid = 0;
    int e = posix_spawn(&pid, r.c_str(), &acciones, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&attr);
    lanzado_ = e == 0;
    return lanzado_;
  }

  static std::filesystem::path ruta_en(const std::filesystem::path& carpeta) { return carpeta / "instalador"; }

 private:
  std::filesystem::path ruta() const { return ruta_en(carpeta_); }

  std::filesystem::path carpeta_;
  ManejadorArchivo escritura_;
  ManejadorArchivo lectura_;
  bool lanzado_ = false;
};

}  // namespace

std::unique_ptr<Instalador> preparar_instalador() {
  auto carpeta = carpeta_descarga();
  if (!carpeta) return nullptr;
  // Written without any execute bit; it gets one only through hacer_ejecutable().
  int fd =
      ::open(InstaladorLinux::ruta_en(*carpeta).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::error_code ec;
    std::filesystem::remove_all(*carpeta, ec);
    return nullptr;
  }
  return std::make_unique<InstaladorLinux>(std::move(*carpeta), fd);
}

}  // namespace skiro::plataforma
