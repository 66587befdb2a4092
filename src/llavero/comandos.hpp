#pragma once
// The session and offline-cache commands.
#include <functional>

#include "llavero/llavero.hpp"
#include "shell/comandos.hpp"

namespace skiro::llavero {

// Each call takes its environment afresh (the test-mode switch as it stands then); tests
// hand in their own store and folder.
void agregar_comandos(shell::TablaComandos& t, const std::function<Entorno()>& entorno = entorno_sistema);

}  // namespace skiro::llavero
