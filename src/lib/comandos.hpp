#pragma once
// The ordinary mode's command handler: the eleven tolvek_ commands.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "comun/tipos.hpp"
#include "plataforma/ipc.hpp"
#include "plataforma/lanzador.hpp"

namespace skiro {

// The command bodies the handler calls; the defaults are the modules' own (cuerpos.hpp).
struct Cuerpos {
  std::function<resultado<json>()> sesion_leer;
  std::function<resultado<json>(std::string_view)> sesion_guardar;
  std::function<resultado<json>()> sesion_borrar;
  std::function<resultado<json>(std::string_view)> cache_leer;
  std::function<resultado<json>(std::string_view, std::string_view)> cache_guardar;
  std::function<resultado<json>(std::string_view)> cache_borrar;
  std::function<resultado<json>()> modelo_estado;
  std::function<resultado<json>(const std::function<void(const json&)>&)> modelo_bajar;
  std::function<resultado<json>(std::span<const std::uint8_t>)> transcribir;
  std::function<void(std::string_view, std::function<void(resultado<json>)>)> abrir_enlace;
  std::function<bool()> copia_reemplazable;

  static Cuerpos de_la_aplicacion();
};

// Handles a call of one of the eleven commands; false (call left unanswered) for any other
// name, which the shell answers with its not-found text. Keeps no state.
bool manejador_comandos(plataforma::Llamada& llamada, plataforma::Servicios& servicios);

// A text argument of the call, or nothing once the call has been rejected with the
// shell's argument error naming the command, the key and the type found.
const std::string* argumento_texto(plataforma::Llamada& llamada, const char* clave);
bool manejar_con(const Cuerpos& cuerpos, plataforma::Llamada& llamada, plataforma::Servicios& servicios);

}  // namespace skiro
