#pragma once
// Test-mode start-up: what process start-up hands over to when the test mode is on.
#include "prueba/carpeta.hpp"

namespace skiro::prueba {

// The whole test-mode branch of process start-up: checks the folder ("Carpeta de prueba
// inválida", 1), then iniciar_prueba. Returns the exit code when it comes back at all.
int arrancar_modo_prueba(const Entorno& entorno);

// Chooses and checks the step ("Paso de prueba inválido", 1) before anything is built, then
// assembles and starts the reduced shell ("No se pudo iniciar la prueba instalada: …", 101).
// While the test runs it does not come back: the test-run task ends the process.
int iniciar_prueba(CarpetaPrueba carpeta, const Entorno& entorno);

}  // namespace skiro::prueba
