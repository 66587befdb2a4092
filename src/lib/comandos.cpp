/*
 * Builds the application's command table and answers ordinary-mode calls from it. tabla_aplicacion
 * registers the link commands and then those of the other modules, and manejador_comandos passes
 * each call to that table.
 */
#include "lib/comandos.hpp"

#include <cstdlib>

#include "lib/enlaces.hpp"
#include "llavero/comandos.hpp"
#include "perfil.hpp"
#include "prueba/manejador.hpp"
#include "voz/comandos.hpp"

namespace skiro {

using namespace plataforma;

// The command keeps a reference to lanzador, which must outlive the table; programa and
// reemplazable are copied into the lambdas.
void agregar_comandos_enlaces(TablaComandos& t, Lanzador& lanzador, std::string programa,
                              std::function<bool()> reemplazable) {
  // The reply waits for the URL handler to end, without holding the main thread.
  t.agregar("tolvek_abrir_enlace", con(texto("url"), contestar), principal,
            [&lanzador, programa](std::string_view url, const Contestar::Valor& responder) {
              abrir_enlace(url, perfil::hosts_permitidos, lanzador, responder, programa,
                           perfil::origenes_enlace_locales);
            });
  t.agregar("tolvek_copia_reemplazable", sin_argumentos, principal, [reemplazable] { return reemplazable(); },
            Modo::ambos);
}

const TablaComandos& tabla_aplicacion() {
  // A local static is initialised once, on the first call, even if threads race for it; later
  // calls get the same table, so a changed environment has no effect on it.
  static const TablaComandos tabla = [] {
    TablaComandos t;
    std::string programa = kManejadorEnlaces;
#ifdef SKIRO_PRUEBAS
    // Test builds only: the end-to-end suites log the links instead of opening a browser.
    if (const char* p = std::getenv("SKIRO_PRUEBA_ENLACES"); p && *p) programa = p;
#endif
    agregar_comandos_enlaces(t, lanzador_sistema(), programa, [] { return copia_reemplazable(); });
    llavero::agregar_comandos(t);
    voz::agregar_comandos(t);
    prueba::agregar_comandos(t);
    return t;
  }();
  return tabla;
}

bool manejador_comandos(Llamada& llamada, Servicios& servicios) {
  return tabla_aplicacion().manejar(llamada, servicios, Modo::ordinario);
}

}  // namespace skiro
