#pragma once
// The test mode's command handler: the screen report and four ordinary commands that leave
// the user's data alone. Every other name is left to the shell's not-found answer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "comun/tipos.hpp"
#include "plataforma/ipc.hpp"

namespace skiro::prueba {

// The first screen the page reported: 0 nothing yet, 1 sign-in form, 2 update screen.
struct Ui {
  std::atomic<std::uint8_t> valor{0};
};

// The bodies the handler runs; the ordinary ones in production, fakes in tests.
struct ComandosPrueba {
  std::function<resultado<json>()> sesion_leer;
  std::function<resultado<json>(std::string_view)> sesion_guardar;
  std::function<resultado<json>()> sesion_borrar;
  std::function<bool()> copia_reemplazable;
};

// Answers the call and returns true, or returns false for a name it does not know.
bool manejador_prueba(plataforma::Llamada& llamada, Ui& ui, const ComandosPrueba& comandos);

// Stores the report of `pantalla`: "entrar" → 1, "actualizar" → 2, anything else nothing.
void registrar_pantalla(Ui& ui, std::string_view pantalla);

}  // namespace skiro::prueba
