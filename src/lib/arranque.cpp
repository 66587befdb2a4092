/*
 * Chooses between test mode and the GTK start and returns the exit code, 101 when GTK finds no
 * display.
 */
#include "lib/arranque.hpp"

#include <gtk/gtk.h>

#include <cstdio>

#include "lib/argumentos.hpp"
#include "prueba/inicio.hpp"

namespace skiro {

int run(int argc, char** argv) {
  // Must come before en_prueba(), which reads the stored arguments.
  guardar_argumentos(argc, argv);
  if (en_prueba()) return prueba::arrancar_modo_prueba(prueba::Entorno::del_proceso());
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("Skiro Nusta no pudo iniciar: no hay pantalla disponible\n", stderr);
    return 101;
  }
  return 0;
}

}  // namespace skiro
