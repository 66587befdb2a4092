#pragma once
// Start-up pieces shared by the ordinary start and the test mode: the shell's assembly,
// the application context and the run.

#include <functional>
#include <optional>
#include <string>

#include "plataforma/sistema.hpp"
#include "shell/shell.hpp"

namespace skiro {

// The shell's builder with the updater, process and notification plug-ins, in that order,
// and the default handler (everything not handled). The caller installs its handler:
//   auto c = armar_aplicacion(); c.manejador = manejador_prueba; c.direccion = "...";
shell::Constructor armar_aplicacion();

// The application context, built on a thread with an 8 MiB stack that is joined at once.
// Does not come back on failure: reports on stderr and ends the process with 101.
shell::Contexto crear_contexto();

// The same with the builder and the thread starter injected (tests).
using CorrerEnHilo = std::function<std::optional<std::string>(std::size_t pila, const std::string& nombre,
                                                              const std::function<void()>& trabajo)>;
shell::Contexto crear_contexto(const std::function<shell::Contexto()>& construir,
                               const CorrerEnHilo& correr = plataforma::correr_en_hilo);

inline constexpr std::size_t kPilaContexto = 8u * 1024 * 1024;

// The context from the compiled-in configuration and the embedded files. Throws when one
// of the values it parses again (version, development address, window pattern) is invalid.
struct EntradasContexto {
  std::string_view version;
  std::string_view servidor_desarrollo;
  std::string_view patron_ventana;
};
EntradasContexto entradas_configuradas();
shell::Contexto generar_contexto(const EntradasContexto& entradas = entradas_configuradas());

// Builds the application and runs the loop on this thread. Comes back only with the
// shell's description of why it could not start.
std::string arrancar_shell(shell::Constructor constructor, shell::Contexto contexto);

}  // namespace skiro
