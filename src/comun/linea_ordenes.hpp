#pragma once
// The test-mode switch and command-line lookups.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skiro {

// The rest of the first argument (argv[0] included) that starts with `prefijo`.
std::optional<std::string> valor_argumento(std::span<const char* const> argv, std::string_view prefijo);

// On when SKIRO_NUSTA_PRUEBA is present (any value, empty included) or an argument
// starts with "--skiro-nusta-prueba=".
bool en_prueba(std::span<const char* const> argv, const char* variable_prueba);

// The process's own arguments, as main() received them.
void guardar_argumentos(int argc, char** argv);
std::span<const char* const> argumentos();

// en_prueba() for this process.
bool en_prueba();

}  // namespace skiro
