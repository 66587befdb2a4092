#pragma once
// Test-mode start-up: what process start-up hands over to when the test mode is on.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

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

// The run's one end: with its step's outcome, with the first job that threw, or with a
// request to close (a signal), whichever comes first.
class FinCorrida {
 public:
  FinCorrida(std::shared_ptr<const CarpetaPrueba> carpeta, std::string paso, std::FILE* err);
  FinCorrida(const FinCorrida&) = delete;
  FinCorrida& operator=(const FinCorrida&) = delete;

  // The first call writes the result file of `salida` (a failed write goes to `err`) and
  // ends the process with the run's exit code through servicios.terminar. A later call
  // comes back at once, having done nothing: the process is already on its way out.
  void terminar(shell::Servicios& servicios, const resultado<json>& salida);

  const CarpetaPrueba& carpeta() const { return *carpeta_; }
  const std::string& paso() const { return paso_; }

 private:
  std::shared_ptr<const CarpetaPrueba> carpeta_;
  std::string paso_;
  std::FILE* err_;
  std::atomic<bool> tomado_{false};
};

// The start-up hook's work once the hidden window exists: the test-run task, on the
// blocking pool so its screen wait never holds a worker the page's own calls need.
// It writes the result and ends the process with the run's exit code.
void preparar_prueba(shell::Servicios& servicios, std::shared_ptr<FinCorrida> fin, std::shared_ptr<const Ui> ui);

// A job of the run's pools threw: its line goes to standard error and the run ends with it
// as the step's error (result file, exit code 1), unless the run already ends.
void fallo_en_prueba(shell::Servicios& servicios, FinCorrida& fin, const std::string& linea);

// The run was asked to close (a signal, or the window's close button when `motivo` is
// empty) before its step ended: it ends as a failed run whose error names the request.
void cierre_en_prueba(shell::Servicios& servicios, FinCorrida& fin, std::string_view motivo);

}  // namespace skiro::prueba
