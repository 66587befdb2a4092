/*
 * Carries the page's screen report to the test step: a command registered for the test mode alone
 * stores a small code in the process's shared Ui.
 */
#include "prueba/manejador.hpp"

namespace skiro::prueba {

std::shared_ptr<Ui> ui_del_proceso() {
  // Built once, even if several threads make the first call together.
  static const auto ui = std::make_shared<Ui>();
  return ui;
}

void registrar_pantalla(Ui& ui, std::string_view pantalla) {
  if (pantalla == "entrar") {
    ui.valor.exchange(1);
  } else if (pantalla == "actualizar") {
    ui.valor.exchange(2);
  }
}

void agregar_comandos(shell::TablaComandos& t, const std::shared_ptr<Ui>& ui) {
  using namespace shell;
  t.agregar(Modo::prueba, "tolvek_prueba_ui", con(texto("pantalla")), principal,
            [ui](std::string_view pantalla) -> resultado<json> {
              registrar_pantalla(*ui, pantalla);
              return json(nullptr);
            });
}

bool manejador_prueba(const shell::TablaComandos& tabla, shell::Llamada& llamada, shell::Servicios& servicios) {
  return tabla.manejar(llamada, servicios, shell::Modo::prueba);
}

}  // namespace skiro::prueba
