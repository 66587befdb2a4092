/*
 * Keeps a view of the process's arguments and answers the test-mode question from it. Until
 * guardar_argumentos runs the view is empty, and only the environment variable can switch test
 * mode on.
 */
#include "comun/linea_ordenes.hpp"

#include <cstdlib>

namespace skiro {

namespace {
std::span<const char* const> argumentos_proceso;
}

std::optional<std::string> valor_argumento(std::span<const char* const> argv, std::string_view prefijo) {
  for (const char* a : argv) {
    if (a == nullptr) continue;
    std::string_view v(a);
    // An argument equal to the prefix gives an empty string, not nullopt, so it still counts as
    // present.
    if (v.starts_with(prefijo)) return std::string(v.substr(prefijo.size()));
  }
  return std::nullopt;
}

bool en_prueba(std::span<const char* const> argv, const char* variable_prueba) {
  if (variable_prueba != nullptr) return true;
  return valor_argumento(argv, "--skiro-nusta-prueba=").has_value();
}

void guardar_argumentos(int argc, char** argv) {
  // Nothing is copied: argv must outlive every use of the view.
  argumentos_proceso = std::span<const char* const>(argv, static_cast<std::size_t>(argc));
}

std::span<const char* const> argumentos() { return argumentos_proceso; }

bool en_prueba() { return en_prueba(argumentos_proceso, std::getenv("SKIRO_NUSTA_PRUEBA")); }

}  // namespace skiro
