#include "prueba/inicio.hpp"

#include <cstdio>
#include <string>

namespace skiro::prueba {

namespace {

// Assembles and runs the reduced shell; comes back only with the shell's error.
std::string arrancar_shell_prueba(CarpetaPrueba /*carpeta*/, std::string /*paso*/) {
  return "el shell de la aplicación no está disponible";
}

}  // namespace

int iniciar_prueba(CarpetaPrueba carpeta, const Entorno& entorno) {
  std::string paso = paso_pedido(entorno);
  if (!paso_valido(paso)) {
    std::fputs("Paso de prueba inválido\n", stderr);
    return 1;
  }
  const std::string error = arrancar_shell_prueba(std::move(carpeta), std::move(paso));
  std::fputs(("No se pudo iniciar la prueba instalada: " + error + "\n").c_str(), stderr);
  return 101;
}

int arrancar_modo_prueba(const Entorno& entorno) {
  auto carpeta = carpeta_prueba(entorno);
  if (!carpeta) {
    std::fputs("Carpeta de prueba inválida\n", stderr);
    return 1;
  }
  return iniciar_prueba(std::move(*carpeta), entorno);
}

}  // namespace skiro::prueba
