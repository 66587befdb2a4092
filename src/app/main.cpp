// The program: the test mode or the ordinary start.
#include <cstdio>
#include <string>
#include <utility>

#include "app/comandos.hpp"
#include "arranque/arranque.hpp"
#include "comun/linea_ordenes.hpp"
#include "plataforma/credenciales.hpp"
#include "prueba/inicio.hpp"

int main(int argc, char** argv) {
  using namespace skiro;
  guardar_argumentos(argc, argv);
  if (en_prueba()) return prueba::arrancar_modo_prueba(prueba::Entorno::del_proceso(), tabla_aplicacion());
  // The page's first reads are the session and the cache key: the store is made ready for them
  // while the window and its web process start.
  plataforma::preparar_llavero_sistema();
  // In ordinary mode the shell does not come back while the application runs: it ends the
  // process itself.
  auto constructor = armar_aplicacion();
  constructor.manejador = manejador_comandos;
  auto contexto = crear_contexto();
  const std::string error = arrancar_shell(std::move(constructor), std::move(contexto));
  std::fprintf(stderr, "Skiro Nusta no pudo iniciar: %s\n", error.c_str());
  std::fflush(stderr);
  return 101;
}
