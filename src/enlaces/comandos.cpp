#include "enlaces/comandos.hpp"

#include "enlaces/enlaces.hpp"
#include "perfil.hpp"

namespace skiro {

using namespace shell;

void agregar_comandos_enlaces(TablaComandos& t, plataforma::Lanzador& lanzador,
                              const plataforma::AbridorEnlaces& abridor, const std::function<bool()>& reemplazable) {
  // The reply waits for the URL handler to end, without holding the main thread.
  t.agregar("tolvek_abrir_enlace", con(texto("url"), contestar), principal,
            [&lanzador, abridor](std::string_view url, const Contestar::Valor& responder) {
              abrir_enlace(url, perfil::hosts_permitidos, lanzador, responder, abridor,
                           perfil::origenes_enlace_locales);
            });
  t.agregar(Modo::ambos, "tolvek_copia_reemplazable", sin_argumentos, principal,
            [reemplazable] { return reemplazable(); });
}

}  // namespace skiro
