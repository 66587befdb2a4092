#include "prueba/corrida.hpp"

#include <exception>
#include <string>

namespace skiro::prueba {

int cerrar_prueba(const CarpetaPrueba& carpeta, std::string_view paso, const resultado<json>& salida, std::FILE* err) {
  const json valor = resultado_json(salida);
  if (auto e = escribir_resultado(carpeta, paso, valor); !e) {
    std::fputs((e.error() + "\n").c_str(), err);
    std::fflush(err);
    return 1;
  }
  auto ok = valor.is_object() ? valor.find("ok") : valor.end();
  return ok != valor.end() && ok->is_boolean() && ok->get<bool>() ? 0 : 1;
}

resultado<json> paso_protegido(const CarpetaPrueba& carpeta, std::string_view paso, const EntornoPaso& entorno) {
  // A step that throws still ends the run with its result file and exit code 1: nothing
  // else would end the process, and the driver would wait for ever.
  try {
    return ejecutar_paso(carpeta, paso, entorno);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("fallo_interno"));
  }
}

int correr_prueba(const CarpetaPrueba& carpeta, std::string_view paso, const EntornoPaso& entorno, std::FILE* err) {
  return cerrar_prueba(carpeta, paso, paso_protegido(carpeta, paso, entorno), err);
}

}  // namespace skiro::prueba
