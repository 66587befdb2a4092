#pragma once
// The desktop shell: one window with one web view on the application's embedded page,
// the command transport from the page, plug-ins, events and the async runtime. The logic
// is portable (nucleo.hpp); the window comes from the platform layer (plataforma/ventana.hpp).
//
// Use:
//   shell::Constructor c;              // plug-ins, command handler, window options
//   c.plugins = shell::crear_plugins();
//   c.manejador = mi_manejador;            // bool(Llamada&, Servicios&): false = not handled
//   std::string error = shell::ejecutar(std::move(c), contexto);
// ejecutar() comes back only when the shell could not start (the text says why); once
// the window is up, the process ends inside the shell: closing the window ends it with
// exit code 0, Servicios::terminar(n) with n, always after an orderly teardown and _exit.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuracion/activos.hpp"
#include "shell/ipc.hpp"

namespace skiro::shell {

// Answers one call from the page: true when it took the call (answered now, or later by
// a job that owns it), false to leave it unanswered so the shell answers "not found".
// Runs on the main thread, one call at a time.
using Manejador = std::function<bool(Llamada&, Servicios&)>;

// What the shell is built from; every field has a sound default.
struct Constructor {
  // Answer "plugin:<nombre()>|<command>" calls that pass the allow-list; their
  // script_inicio() runs at document start in the application's pages, in this order.
  std::vector<std::unique_ptr<Plugin>> plugins;
  // The application's commands (everything not prefixed "plugin:"). Default: none.
  Manejador manejador = [](Llamada&, Servicios&) { return false; };
  // Folder whose subfolder "webview" keeps the page storage. Default: carpeta_aplicacion().
  std::optional<std::filesystem::path> carpeta_datos;
  // The page the window opens, relative to the application origin; it may carry a query
  // ("index.html?skiro-nusta-prueba=1"). Default: the configured window's "index.html".
  std::string direccion;
  // Window title. Default: the configured title.
  std::string titulo;
  // Show the window (the test mode keeps its window hidden; the page runs all the same).
  bool visible = true;
  // Private browsing: the web view starts with no stored data and keeps none; no data
  // folder is used.
  bool navegacion_privada = false;
  // Runs once on the main thread after the window exists, before the loop (start-up hook).
  std::function<void(Servicios&)> al_iniciar;
  // Runs on the pool's thread when a job threw, with the line logged for it (the test
  // mode ends its run there). Default: the log line alone.
  std::function<void(const std::string& linea, Servicios&)> al_fallar_trabajo;
  // Ends the process once a request to close has been through the page's wait, on the main
  // thread; `motivo` names the system's request, empty for the close button (the test mode
  // ends its run there as a failed one). It ends the process through Servicios::terminar, or
  // comes back having done nothing when the process is already ending another way.
  // Default: terminar(0).
  std::function<void(std::string_view motivo, Servicios&)> al_cerrar;
};

// The application context: the compiled-in configuration with the embedded files.
struct Contexto {
  const configuracion::TablaActivos* activos = nullptr;
  std::string politica;       // the base policy of every page
  std::string politica_html;  // the policy of HTML pages: script-src with the script hashes
};

// Builds the window and runs the loop; see the top of this file.
std::string ejecutar(Constructor constructor, Contexto contexto);

}  // namespace skiro::shell
