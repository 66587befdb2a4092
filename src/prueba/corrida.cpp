#include "prueba/corrida.hpp"

namespace skiro::prueba {

int cerrar_prueba(const CarpetaPrueba &carpeta, std::string_view paso,
                  const resultado<json> &salida, std::FILE *err) {
  const json valor = resultado_json(salida);
  if (auto e = escribir_resultado(carpeta, paso, valor); !e) {
    std::fputs((e.error() + "\n").c_str(), err);
    std::fflush(err);
    return 1;
  }
  auto ok = valor.is_object() ? valor.find("ok") : valor.end();
  return ok != valor.end() && ok->is_boolean() && ok->get<bool>() ? 0 : 1;
}

int correr_prueba(const CarpetaPrueba &carpeta, std::string_view paso,
                  const EntornoPaso &entorno, std::FILE *err) {
  return cerrar_prueba(carpeta, paso, ejecutar_paso(carpeta, paso, entorno),
                       err);
}

} // namespace skiro::prueba
