#pragma once
// The application's command table and the ordinary mode's handler over it.
#include "shell/comandos.hpp"

namespace skiro {

// Every module's commands with their production bodies, made once: the ordinary mode's
// handler answers those of Modo::ordinario, the test mode's those of Modo::prueba.
const shell::TablaComandos& tabla_aplicacion();

// Answers a call of one of the ordinary mode's commands; false (call left unanswered) for
// any other name, which the shell answers with its not-found text.
bool manejador_comandos(shell::Llamada& llamada, shell::Servicios& servicios);

}  // namespace skiro
