#pragma once
// The test-run task: runs the step, writes its result file and gives the exit code.
#include <cstdio>
#include <string_view>

#include "prueba/paso.hpp"

namespace skiro::prueba {

// Writes the outcome as "resultado-<paso>.json" and gives the exit code: 0 when `ok` is
// JSON true, else 1. A failed write goes to `err` with a line break, and gives 1.
int cerrar_prueba(const CarpetaPrueba& carpeta, std::string_view paso, const resultado<json>& salida, std::FILE* err);

// ejecutar_paso, where a throw is a failed step with its message ("fallo_interno" when it
// has none).
resultado<json> paso_protegido(const CarpetaPrueba& carpeta, std::string_view paso, const EntornoPaso& entorno);

// paso_protegido then cerrar_prueba.
int correr_prueba(const CarpetaPrueba& carpeta, std::string_view paso, const EntornoPaso& entorno, std::FILE* err);

}  // namespace skiro::prueba
