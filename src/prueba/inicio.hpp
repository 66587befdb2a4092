#pragma once
// Test-mode start-up: what process start-up hands over to when the test mode is on.
#include <memory>
#include <string>

#include "prueba/carpeta.hpp"
#include "prueba/manejador.hpp"
#include "prueba/paso.hpp"
#include "shell/ipc.hpp"

namespace skiro::prueba {

// The whole test-mode branch of process start-up: checks the folder ("Carpeta de prueba
// inválida", 1), then iniciar_prueba. Returns the exit code when it comes back at all.
int arrancar_modo_prueba(const Entorno& entorno, const shell::TablaComandos& tabla);

// Chooses and checks the step ("Paso de prueba inválido", 1) before anything is built, then
// assembles and starts the reduced shell ("No se pudo iniciar la prueba instalada: …", 101)
// with the handler of `tabla`'s test-mode commands.
// While the test runs it does not come back: the test-run task ends the process.
int iniciar_prueba(CarpetaPrueba carpeta, const Entorno& entorno, const shell::TablaComandos& tabla);

// The step's surroundings in the running program: the configured version and update
// channel, the shell's updater, the reported screen and real pauses.
EntornoPaso entorno_paso(const std::shared_ptr<const Ui>& ui, shell::Servicios& servicios);

// The start-up hook's work once the hidden window exists: the test-run task, on the
// blocking pool so its screen wait never holds a worker the page's own calls need.
// It writes the result and ends the process with the run's exit code.
void preparar_prueba(shell::Servicios& servicios, std::shared_ptr<const CarpetaPrueba> carpeta, std::string paso,
                     std::shared_ptr<const Ui> ui);

// A job of the run's pools threw: its line goes to standard error and the run ends with it
// as the step's error (result file, exit code 1), unless the step already ends the run.
[[noreturn]] void fallo_en_prueba(shell::Servicios& servicios, const CarpetaPrueba& carpeta, const std::string& paso,
                                  const std::string& linea);

}  // namespace skiro::prueba
