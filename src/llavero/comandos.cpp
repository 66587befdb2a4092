#include "llavero/comandos.hpp"

namespace skiro::llavero {

namespace {

// A store call waits on another process (the Secret Service, an unlock prompt) and a cache
// save encrypts and writes a whole file: neither holds the main thread, so no other command
// waits behind them. Each kind keeps its own line, one call at a time in the order the page
// made them (a save is never overtaken by a later read or removal); a session read never
// waits behind a cache save.
shell::Turnos fila_sesion(1);
shell::Turnos fila_cache(1);

}  // namespace

void agregar_comandos(shell::TablaComandos& t, const std::function<Entorno()>& e) {
  using namespace shell;
  // The session commands answer in the test mode too: there they leave the user's entries alone.
  t.agregar(Modo::ambos, "tolvek_sesion_leer", sin_argumentos, en_fila(fila_sesion), [e] { return sesion_leer(e()); });
  // Answered once the new session is in; its leftovers go after, still in the session's line.
  t.agregar(Modo::ambos, "tolvek_sesion_guardar", con(texto("value"), contestar), en_fila(fila_sesion),
            [e](std::string_view v, const Contestar::Valor& responder) {
              auto g = sesion_escribir(e(), v);
              responder(g.respuesta);
              if (g.despues) g.despues();
            });
  t.agregar(Modo::ambos, "tolvek_sesion_borrar", sin_argumentos, en_fila(fila_sesion),
            [e] { return sesion_borrar(e()); });
  t.agregar("tolvek_cache_leer", con(texto("userId")), en_fila(fila_cache),
            [e](std::string_view u) { return cache_leer(e(), u); });
  t.agregar("tolvek_cache_guardar", con(texto("userId"), texto("value")), en_fila(fila_cache),
            [e](std::string_view u, std::string_view v) { return cache_guardar(e(), u, v); });
  t.agregar("tolvek_cache_borrar", con(texto("userId")), en_fila(fila_cache),
            [e](std::string_view u) { return cache_borrar(e(), u); });
}

}  // namespace skiro::llavero
