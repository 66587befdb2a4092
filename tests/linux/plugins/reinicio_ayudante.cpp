// Started by the restart test: the first run records itself and asks the process plug-in for
// a restart; the run that follows records itself again and ends with 0.
#include <unistd.h>

#include <iostream>

#include "plataforma/proceso.hpp"
#include "shell/plugins/proceso.hpp"
#include "tests/plugins/apoyo.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  apoyo::fs::path salida = argv[1];
  bool primera = !apoyo::fs::exists(salida);
  {
    std::ofstream f(salida, std::ios::app);
    f << (primera ? "primera" : "segunda") << ' ' << getpid() << ' '
      << apoyo::fs::read_symlink("/proc/self/exe").string();
    for (int i = 0; i < argc; ++i) f << " [" << argv[i] << ']';
    f << '\n';
  }
  if (!primera) return 0;
  apoyo::ServiciosPrueba servicios;
  auto r = std::make_shared<apoyo::Respondido>();
  auto plugin = skiro::shell::proceso::crear_plugin();
  auto llamada = apoyo::llamada("plugin:process|restart", skiro::json::object(), r);
  plugin->manejar("restart", llamada, servicios);
  std::cerr << "restart came back: " << r->cuerpo << '\n';
  return 3;
}
