#include "prueba/manejador.hpp"

#include <string>

#include "lib/comandos.hpp"

namespace skiro::prueba {

void registrar_pantalla(Ui& ui, std::string_view pantalla) {
  if (pantalla == "entrar") {
    ui.valor.exchange(1);
  } else if (pantalla == "actualizar") {
    ui.valor.exchange(2);
  }
}

bool manejador_prueba(plataforma::Llamada& llamada, Ui& ui, const ComandosPrueba& comandos) {
  const std::string_view nombre = llamada.nombre;
  if (nombre == "tolvek_prueba_ui") {
    if (auto pantalla = argumento_texto(llamada, "pantalla")) {
      registrar_pantalla(ui, *pantalla);
      llamada.respuesta.ok(nullptr);
    }
  } else if (nombre == "tolvek_sesion_leer") {
    llamada.respuesta.responder(comandos.sesion_leer());
  } else if (nombre == "tolvek_sesion_guardar") {
    if (auto valor = argumento_texto(llamada, "value")) llamada.respuesta.responder(comandos.sesion_guardar(*valor));
  } else if (nombre == "tolvek_sesion_borrar") {
    llamada.respuesta.responder(comandos.sesion_borrar());
  } else if (nombre == "tolvek_copia_reemplazable") {
    llamada.respuesta.ok(comandos.copia_reemplazable());
  } else {
    return false;
  }
  return true;
}

}  // namespace skiro::prueba
