#pragma once
// The test mode's command: the screen report. Its handler answers the commands of the
// application's table marked for the test mode: the report and four ordinary commands that
// leave the user's data alone. Every other name is left to the shell's not-found answer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "shell/comandos.hpp"

namespace skiro::prueba {

// The first screen the page reported: 0 nothing yet, 1 sign-in form, 2 update screen.
struct Ui {
  std::atomic<std::uint8_t> valor{0};
};

// The process's one report, which tolvek_prueba_ui writes and the step reads.
std::shared_ptr<Ui> ui_del_proceso();

// Stores the report of `pantalla`: "entrar" → 1, "actualizar" → 2, anything else nothing.
void registrar_pantalla(Ui& ui, std::string_view pantalla);

// tolvek_prueba_ui, known only to the test mode's handler.
void agregar_comandos(shell::TablaComandos& t, const std::shared_ptr<Ui>& ui = ui_del_proceso());

// Answers the call and returns true, or returns false for a name the test mode does not know.
bool manejador_prueba(const shell::TablaComandos& tabla, shell::Llamada& llamada, shell::Servicios& servicios);

}  // namespace skiro::prueba
