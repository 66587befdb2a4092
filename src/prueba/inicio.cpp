/*
 * Runs the program as a scripted test: the folder and the step are checked, a hidden shell starts
 * with the test mode's commands, and its start hook queues a blocking job that runs the step. The
 * start, failed-job and close hooks share one FinCorrida, so whichever reaches terminar first
 * decides the result file and the exit code. The page's screen report comes in through the shared
 * Ui, which the step polls through EntornoPaso.
 */
#include "prueba/inicio.hpp"

#include <cstdlib>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "arranque/arranque.hpp"
#include "configuracion/configuracion.hpp"
#include "prueba/corrida.hpp"
#include "shell/plugins/actualizador.hpp"

namespace skiro::prueba {

namespace {

namespace upd = shell::actualizador;

// The shell's updater as the step sees it.
class ActualizadorShell final : public Actualizador {
 public:
  // Keeps a reference to the services, so they must outlive this object.
  ActualizadorShell(std::chrono::milliseconds limite, shell::Servicios& servicios)
      : limite_(limite), servicios_(servicios) {}

  resultado<std::optional<Actualizacion>> buscar() override {
    auto r = upd::buscar(limite_);
    if (!r) return std::unexpected(r.error());
    if (!r->has_value()) return std::optional<Actualizacion>{};
    // The shell's own record moves behind a shared pointer to const void, so the step can carry it
    // without knowing its type. The version is copied out beside it for the result file.
    auto datos = std::make_shared<const upd::Actualizacion>(std::move(**r));
    return std::optional<Actualizacion>(Actualizacion{datos->version, datos});
  }

  // `a` must come from this class's buscar: the cast back from const void is unchecked, and a
  // record of another type would be misread.
  hecho instalar(const Actualizacion& a) override {
    // On success the installer is started and the process ends inside this call.
    return upd::instalar(*std::static_pointer_cast<const upd::Actualizacion>(a.datos), servicios_);
  }

 private:
  std::chrono::milliseconds limite_;
  shell::Servicios& servicios_;
};

}  // namespace

EntornoPaso entorno_paso(const std::shared_ptr<const Ui>& ui, shell::Servicios& servicios) {
  // The endpoint the updater is configured with is the configuration's first entry; the
  // channel this build expects is a setting of its own (a test build may point both at a
  // loopback server).
  const upd::Configuracion config = upd::configuracion();
  EntornoPaso e;
  e.version = std::string(configuracion::version);
  // This is the shape ejecutar_paso reads: it takes the first entry of "endpoints" and compares it
  // with canal_esperado.
  e.updater = json{{"endpoints", json::array({config.endpoint})}, {"pubkey", config.clave_publica}};
  e.canal_esperado = std::string(configuracion::canal_esperado);
#ifdef SKIRO_PRUEBAS
  // An unset variable leaves the configured channel in place; a set one replaces it, even with an
  // empty text.
  if (const char* c = std::getenv("SKIRO_PRUEBAS_CANAL_ACTUALIZACION")) e.canal_esperado = c;
#endif
  e.crear_actualizador = [&servicios](std::chrono::milliseconds limite) -> resultado<std::unique_ptr<Actualizador>> {
    return std::make_unique<ActualizadorShell>(limite, servicios);
  };
  // The copied pointer keeps the report alive as long as this function object exists.
  e.leer_ui = [ui] { return ui->valor.load(); };
  e.pausa = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  e.id_instalacion = id_instalacion_ahora;
  return e;
}

FinCorrida::FinCorrida(std::shared_ptr<const CarpetaPrueba> carpeta, std::string paso, std::FILE* err)
    : carpeta_(std::move(carpeta)), paso_(std::move(paso)), err_(err) {}

void FinCorrida::terminar(shell::Servicios& servicios, const resultado<json>& salida) {
  // Never waits: the main thread ends runs too, and the first end may need it.
  if (tomado_.exchange(true)) return;
  // The code starts as a failure, so a throw while the result is written still reaches
  // servicios.terminar, with 1.
  int codigo = 1;
  try {
    codigo = cerrar_prueba(*carpeta_, paso_, salida, err_);
  } catch (...) {
  }
  servicios.terminar(codigo);
}

void preparar_prueba(shell::Servicios& servicios, std::shared_ptr<FinCorrida> fin, std::shared_ptr<const Ui> ui) {
  // The job owns its shares of `fin` and `ui`, because preparar_prueba returns before the job has
  // to be finished.
  servicios.lanzar_bloqueante([&servicios, fin = std::move(fin), ui = std::move(ui)] {
    // This error stands if something other than a std::exception is thrown below.
    resultado<json> salida = std::unexpected(std::string("fallo_interno"));
    try {
      // entorno_paso is evaluated before paso_protegido is entered, so a throw from it is caught
      // here and not there.
      salida = paso_protegido(fin->carpeta(), fin->paso(), entorno_paso(ui, servicios));
    } catch (const std::exception& e) {
      salida = std::unexpected(std::string(e.what()));
    } catch (...) {
    }
    fin->terminar(servicios, salida);
  });
}

void fallo_en_prueba(shell::Servicios& servicios, FinCorrida& fin, const std::string& linea) {
  // The line is printed even if the run has already ended, and before terminar, which may end the
  // process.
  std::fputs((linea + "\n").c_str(), stderr);
  std::fflush(stderr);
  fin.terminar(servicios, std::unexpected(linea));
}

void cierre_en_prueba(shell::Servicios& servicios, FinCorrida& fin, std::string_view motivo) {
  // A `motivo` of "SIGTERM", for example, gives "interrumpida por SIGTERM".
  const std::string error =
      motivo.empty() ? std::string("interrumpida: ventana cerrada") : "interrumpida por " + std::string(motivo);
  fin.terminar(servicios, std::unexpected(error));
}

int iniciar_prueba(CarpetaPrueba carpeta, const Entorno& entorno, const shell::TablaComandos& tabla) {
  std::string paso = paso_pedido(entorno);
  if (!paso_valido(paso)) {
    std::fputs("Paso de prueba inválido\n", stderr);
    return 1;
  }
  shell::Contexto contexto = crear_contexto();
  shell::Constructor constructor = armar_aplicacion();
  std::shared_ptr<const Ui> ui = ui_del_proceso();
  // `tabla` is captured by reference, so it must live as long as the shell runs.
  constructor.manejador = [&tabla](shell::Llamada& l, shell::Servicios& s) { return manejador_prueba(tabla, l, s); };
  constructor.direccion = "index.html?skiro-nusta-prueba=1";
  constructor.visible = false;
  constructor.navegacion_privada = true;
  // The folder is moved into the run's end here, so `carpeta` must not be used below. The three
  // hooks that follow each hold a share of `fin`.
  auto fin = std::make_shared<FinCorrida>(std::make_shared<const CarpetaPrueba>(std::move(carpeta)), paso, stderr);
  constructor.al_iniciar = [fin, ui](shell::Servicios& s) { preparar_prueba(s, fin, ui); };
  constructor.al_fallar_trabajo = [fin](const std::string& linea, shell::Servicios& s) {
    fallo_en_prueba(s, *fin, linea);
  };
  constructor.al_cerrar = [fin](std::string_view motivo, shell::Servicios& s) { cierre_en_prueba(s, *fin, motivo); };
  // Coming back from this call means that the start failed, and the text returned says why.
  const std::string error = arrancar_shell(std::move(constructor), std::move(contexto));
  std::fputs(("No se pudo iniciar la prueba instalada: " + error + "\n").c_str(), stderr);
  std::fflush(stderr);
  return 101;
}

int arrancar_modo_prueba(const Entorno& entorno, const shell::TablaComandos& tabla) {
  // The folder is checked before the step, so when both are wrong just the folder's message
  // appears.
  auto carpeta = carpeta_prueba(entorno);
  if (!carpeta) {
    std::fputs("Carpeta de prueba inválida\n", stderr);
    return 1;
  }
  return iniciar_prueba(std::move(*carpeta), entorno, tabla);
}

}  // namespace skiro::prueba
