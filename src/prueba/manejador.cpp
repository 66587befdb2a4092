#include "prueba/manejador.hpp"

#include <optional>
#include <string>

namespace skiro::prueba {

namespace {

// A text argument of the call, or nothing (the call is then already rejected).
std::optional<std::string> argumento_texto(plataforma::Llamada& llamada, const char* clave) {
  const json* args = std::get_if<json>(&llamada.carga);
  if (args != nullptr && args->is_object()) {
    auto it = args->find(clave);
    if (it != args->end() && it->is_string()) return it->get<std::string>();
  }
  llamada.respuesta.rechazar(400, "invalid args `" + std::string(clave) + "` for command `" + llamada.nombre +
                                      "`: command " + llamada.nombre + " missing required key " + clave);
  return std::nullopt;
}

}  // namespace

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
