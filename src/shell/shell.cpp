#include "shell/shell.hpp"

#include <utility>

#include "shell/nucleo.hpp"

namespace skiro::shell {

std::string ejecutar(Constructor constructor, Contexto contexto) {
  auto clave = clave_aleatoria();
  if (!clave) return "no hay fuente de azar para la clave del puente";
  // Lives until the process ends: jobs may still hold it then.
  auto* nucleo = new Nucleo(std::move(constructor), std::move(contexto), std::move(*clave));
  auto opciones = nucleo->opciones_ventana();
  if (!opciones) {
    delete nucleo;
    return opciones.error();
  }
  auto ventana = plataforma::abrir_ventana(*opciones, *nucleo);
  if (!ventana) {
    delete nucleo;
    return ventana.error();
  }
  nucleo->usar_ventana(**ventana);
  nucleo->al_iniciar();
  ventana->release()->correr();
  // correr() ends the process; the compiler does not carry [[noreturn]] through a virtual call.
  std::unreachable();
}

}  // namespace skiro::shell
