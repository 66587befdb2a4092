/*
 * Sends log lines to one replaceable sink, and guards each use of it with a single mutex.
 */
#include "comun/registro.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace skiro::registro {
namespace {

std::mutex& cerrojo() {
  static std::mutex m;
  return m;
}

Destino por_defecto() {
  const char* v = std::getenv("SKIRO_NUSTA_REGISTRO");
  if (v == nullptr || std::string_view(v) != "1") return nullptr;
  return [](std::string_view linea) { std::fprintf(stderr, "%.*s\n", static_cast<int>(linea.size()), linea.data()); };
}

Destino& destino() {
  static Destino d = por_defecto();
  return d;
}

}  // namespace

void anotar(std::string_view linea) {
  // Held while the sink runs, so lines from several threads take turns; a sink must not call
  // anotar itself, as the mutex is not recursive.
  std::lock_guard l(cerrojo());
  if (destino()) destino()(linea);
}

void cambiar_destino(Destino d) {
  std::lock_guard l(cerrojo());
  destino() = d ? std::move(d) : por_defecto();
}

}  // namespace skiro::registro
