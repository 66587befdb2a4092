// The session and cache commands as the command handler calls them: the process's own
// credential store, folder, random source and test-mode switch, taken afresh per call.
#include "lib/cuerpos.hpp"

#include "llavero/llavero.hpp"

namespace skiro::cuerpos {

resultado<json> sesion_leer() { return llavero::sesion_leer(llavero::entorno_sistema()); }

resultado<json> sesion_guardar(std::string_view valor) {
  return llavero::sesion_guardar(llavero::entorno_sistema(), valor);
}

resultado<json> sesion_borrar() { return llavero::sesion_borrar(llavero::entorno_sistema()); }

resultado<json> cache_leer(std::string_view user_id) {
  return llavero::cache_leer(llavero::entorno_sistema(), user_id);
}

resultado<json> cache_guardar(std::string_view user_id, std::string_view valor) {
  return llavero::cache_guardar(llavero::entorno_sistema(), user_id, valor);
}

resultado<json> cache_borrar(std::string_view user_id) {
  return llavero::cache_borrar(llavero::entorno_sistema(), user_id);
}

}  // namespace skiro::cuerpos
