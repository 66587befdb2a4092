/*
 * Assembles one command table from the link, keyring, voice and test modules and answers ordinary
 * calls from it. The table holds the commands of both modes; manejador_comandos passes the mode
 * that selects among them.
 */
#include "app/comandos.hpp"

#include <cstdlib>
#include <string>

#include "enlaces/comandos.hpp"
#include "enlaces/enlaces.hpp"
#include "llavero/comandos.hpp"
#include "prueba/manejador.hpp"
#include "voz/comandos.hpp"

namespace skiro {

using namespace shell;

const TablaComandos& tabla_aplicacion() {
  // Built on the first call; later calls get the same table.
  static const TablaComandos tabla = [] {
    TablaComandos t;
    plataforma::AbridorEnlaces abridor = plataforma::abridor_enlaces();
#ifdef SKIRO_PRUEBAS
    // Test builds only: the end-to-end suites log the links instead of opening a browser.
    if (const char* p = std::getenv("SKIRO_PRUEBAS_ENLACES"); p && *p) abridor.programa = p;
#endif
    // copia_reemplazable goes in as a function, so its answer is not fixed at this point.
    agregar_comandos_enlaces(t, plataforma::lanzador_sistema(), abridor, [] { return copia_reemplazable(); });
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
