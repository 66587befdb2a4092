/*
 * Linux process services built on pthreads and system calls: running a job on a thread with a
 * chosen stack size, naming threads, ending the process, finding the executable and testing file
 * creation.
 */
#include "plataforma/sistema.hpp"
#include "plataforma/linux/descriptor.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "plataforma/archivos.hpp"

namespace skiro::plataforma {
namespace {

struct Encargo {
  const std::function<void()>* trabajo;
  std::string nombre;
};

void* correr(void* p) {
  auto* e = static_cast<Encargo*>(p);
  // Linux takes at most 15 bytes plus the terminator and rejects a longer name, so the name is cut
  // first.
  pthread_setname_np(pthread_self(), e->nombre.substr(0, 15).c_str());
  (*e->trabajo)();
  return nullptr;
}

}  // namespace

std::optional<std::string> correr_en_hilo(std::size_t pila, const std::string& nombre,
                                          const std::function<void()>& trabajo) {
  // The new thread reads this from the caller's stack; the join below keeps it alive until the job
  // returns.
  Encargo e{&trabajo, nombre};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, pila);
  pthread_t hilo{};
  if (err == 0) err = pthread_create(&hilo, &attr, &correr, &e);
  pthread_attr_destroy(&attr);
  if (err != 0) return std::string(std::strerror(err));
  pthread_join(hilo, nullptr);
  return std::nullopt;
}

void nombrar_hilo(const std::string& nombre) { pthread_setname_np(pthread_self(), nombre.substr(0, 15).c_str()); }

void terminar_proceso(int codigo) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Skips atexit handlers and static destructors, and with them the stdio flush, hence the two
  // calls above.
  _exit(codigo);
}

std::optional<std::filesystem::path> ruta_ejecutable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::uint64_t id_proceso() { return static_cast<std::uint64_t>(::getpid()); }

bool probar_creacion(const std::filesystem::path& ruta) {
  // O_EXCL makes an existing name, even a symbolic link, fail here, so the function returns before
  // the unlink.
  const ManejadorArchivo m(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!m) return false;
  ::unlink(ruta.c_str());  // a failed removal is not reported
  return true;
}

std::string_view clave_plataforma() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

std::string nombre_biblioteca(std::string_view nombre) { return "lib" + std::string(nombre) + ".so"; }

}  // namespace skiro::plataforma
