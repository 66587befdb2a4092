#pragma once
// Programs the speech tests run through the system's shell.
#include <cstdio>
#include <stdexcept>
#include <string>

namespace skiro::prueba {

// Runs a shell command; its standard output, and its exit status in `estado`.
inline std::string salida_de(const std::string& orden, int& estado) {
  std::string r;
  FILE* p = popen(orden.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen: " + orden);
  char b[4096];
  for (std::size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) r.append(b, n);
  estado = pclose(p);
  return r;
}

}  // namespace skiro::prueba
