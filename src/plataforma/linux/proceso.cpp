#include "plataforma/proceso.hpp"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace skiro::plataforma::proceso {

std::vector<std::string> argumentos_propios() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string todo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> r;
  std::size_t inicio = 0;
  while (inicio < todo.size()) {
    auto fin = todo.find('\0', inicio);
    if (fin == std::string::npos) fin = todo.size();
    r.emplace_back(todo, inicio, fin - inicio);
    inicio = fin + 1;
  }
  return r;
}

int reiniciar() {
  auto args = argumentos_propios();
  if (args.empty()) return EINVAL;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Nothing this run opened (sockets to the display, the bus, the web processes) passes on.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // The kernel's link to our own file: the same program even if its path was renamed since.
  execv("/proc/self/exe", argv.data());
  return errno;
}

}  // namespace skiro::plataforma::proceso
