#pragma once
// The commands of links and of the program's own copy.
#include <functional>
#include <string>

#include "plataforma/lanzador.hpp"
#include "shell/comandos.hpp"

namespace skiro {

// tolvek_abrir_enlace (with the configured hosts, started through `lanzador` with
// `abridor`) and tolvek_copia_reemplazable.
void agregar_comandos_enlaces(shell::TablaComandos& t, plataforma::Lanzador& lanzador,
                              const plataforma::AbridorEnlaces& abridor, const std::function<bool()>& reemplazable);

}  // namespace skiro
