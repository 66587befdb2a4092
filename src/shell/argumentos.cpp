/*
 * Fetches text arguments from a call and words the rejection of a bad one. argumento_texto answers
 * the call itself when it fails, so a caller that gets nullptr must stop without replying again.
 */
#include "shell/argumentos.hpp"

namespace skiro::shell {

std::string_view tipo_encontrado(const json* valor) {
  // An absent key is kept apart from a JSON null, which is reported as "null".
  if (valor == nullptr) return "nada";
  return valor->type_name();
}

std::string texto_error_argumento(std::string_view comando, std::string_view clave, std::string_view esperado,
                                  std::string_view encontrado) {
  std::string t = "argumento ";
  t.append(clave).append(" de ").append(comando).append(": se esperaba ").append(esperado);
  t.append(", llegó ").append(encontrado);
  return t;
}

void rechazar_argumento(Respuesta& r, std::string_view comando, std::string_view clave, std::string_view esperado,
                        const json* valor) {
  r.rechazar(400, texto_error_argumento(comando, clave, esperado, tipo_encontrado(valor)));
}

const std::string* argumento_texto(Llamada& l, std::string_view clave) {
  const json* carga = std::get_if<json>(&l.carga);
  if (carga == nullptr) {
    l.respuesta.rechazar(400, texto_error_argumento(l.nombre, clave, "string", "bytes"));
    return nullptr;
  }
  const json* valor = nullptr;
  // JSON that is not an object is treated like a missing key and reported as "nada".
  if (carga->is_object()) {
    if (auto it = carga->find(clave); it != carga->end()) valor = &*it;
  }
  if (valor == nullptr || !valor->is_string()) {
    rechazar_argumento(l.respuesta, l.nombre, clave, "string", valor);
    return nullptr;
  }
  // Points into the call's payload, so it is valid while that stays unchanged.
  return valor->get_ptr<const std::string*>();
}

}  // namespace skiro::shell
