#pragma once
// Test-mode start-up inputs: the test folder and the step, from the environment
// or the command line, and the checks of the folder.
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "prueba/archivos.hpp"

namespace skiro::prueba {

// Where the start-up reads its inputs: an environment lookup (bytes, nothing
// when the variable is absent) and the command line, program path first.
struct Entorno {
  std::function<std::optional<std::string>(const char *nombre)> variable;
  std::span<const char *const> argv;

  static Entorno del_proceso(); // getenv and the arguments main() received
};

inline constexpr const char *kVariableCarpeta = "SKIRO_NUSTA_PRUEBA";
inline constexpr const char *kVariablePaso = "SKIRO_NUSTA_PRUEBA_PASO";
inline constexpr const char *kInterruptorCarpeta = "--skiro-nusta-prueba=";
inline constexpr const char *kInterruptorPaso = "--skiro-nusta-paso=";
inline constexpr const char *kMarcador = ".skiro-nusta-prueba";

// The canonical test folder with an open handle of it, or nothing when a check
// fails. Creates and changes nothing.
std::optional<CarpetaPrueba> carpeta_prueba(const Entorno &entorno);

// The step text as given (the variable when defined and valid UTF-8, else the
// switch, else "primer-uso"); not yet checked.
std::string paso_pedido(const Entorno &entorno);

bool paso_valido(std::string_view paso);

} // namespace skiro::prueba
