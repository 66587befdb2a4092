#include "prueba/manejador.hpp"

#include <optional>
#include <string>

namespace skiro::prueba {

namespace {

const char* tipo_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "number";
    case json::value_t::object: return "object";
    case json::value_t::array: return "array";
    default: return "otro";
  }
}

// A text argument of the call, or nothing once the call is rejected with the shell's
// argument error (the same words as the ordinary handler's).
std::optional<std::string> argumento_texto(plataforma::Llamada& llamada, const char* clave) {
  const json* args = std::get_if<json>(&llamada.carga);
  std::string error;
  if (args == nullptr) {
    error = "falta el argumento " + std::string(clave) + " de " + llamada.nombre + ": se recibieron bytes, no JSON";
  } else if (!args->is_object() || !args->contains(clave)) {
    error = "falta el argumento " + std::string(clave) + " de " + llamada.nombre;
  } else if (const auto& v = (*args)[clave]; !v.is_string()) {
    error = "argumento " + std::string(clave) + " de " + llamada.nombre + " no válido: se esperaba un texto y llegó " +
            tipo_json(v);
  } else {
    return v.get<std::string>();
  }
  llamada.respuesta.rechazar(400, error);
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
