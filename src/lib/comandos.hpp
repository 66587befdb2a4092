#pragma once
// The application's command table and the ordinary mode's handler over it.
#include <functional>
#include <string>

#include "plataforma/comandos.hpp"
#include "plataforma/lanzador.hpp"

namespace skiro {

// tolvek_abrir_enlace (with the configured hosts, started through `lanzador` with
// `programa`) and tolvek_copia_reemplazable.
void agregar_comandos_enlaces(plataforma::TablaComandos& t, plataforma::Lanzador& lanzador, std::string programa,
                              std::function<bool()> reemplazable);

// Every module's commands with their production bodies, made once: the ordinary mode's
// handler answers those of Modo::ordinario, the test mode's those of Modo::prueba.
const plataforma::TablaComandos& tabla_aplicacion();

// Answers a call of one of the ordinary mode's commands; false (call left unanswered) for
// any other name, which the shell answers with its not-found text.
bool manejador_comandos(plataforma::Llamada& llamada, plataforma::Servicios& servicios);

}  // namespace skiro
