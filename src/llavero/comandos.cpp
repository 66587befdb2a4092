#include "llavero/comandos.hpp"

namespace skiro::llavero {

void agregar_comandos(shell::TablaComandos& t, const std::function<Entorno()>& e) {
  using namespace shell;
  // The session commands answer in the test mode too: there they leave the user's entries alone.
  t.agregar(Modo::ambos, "tolvek_sesion_leer", sin_argumentos, principal, [e] { return sesion_leer(e()); });
  t.agregar(Modo::ambos, "tolvek_sesion_guardar", con(texto("value")), principal,
            [e](std::string_view v) { return sesion_guardar(e(), v); });
  t.agregar(Modo::ambos, "tolvek_sesion_borrar", sin_argumentos, principal, [e] { return sesion_borrar(e()); });
  t.agregar("tolvek_cache_leer", con(texto("userId")), principal,
            [e](std::string_view u) { return cache_leer(e(), u); });
  t.agregar("tolvek_cache_guardar", con(texto("userId"), texto("value")), principal,
            [e](std::string_view u, std::string_view v) { return cache_guardar(e(), u, v); });
  t.agregar("tolvek_cache_borrar", con(texto("userId")), principal,
            [e](std::string_view u) { return cache_borrar(e(), u); });
}

}  // namespace skiro::llavero
