#include "shell/plugins/proceso.hpp"

#include "plataforma/proceso.hpp"

namespace skiro::shell::proceso {
namespace {

class PluginProceso final : public Plugin {
 public:
  std::string_view nombre() const override { return "process"; }

  bool manejar(std::string_view comando, Llamada& llamada, Servicios& servicios) override {
    if (comando != "restart") return false;
    // On the main thread, so no page call is half-way through the shell's own state.
    servicios.en_hilo_principal([r = std::make_shared<Respuesta>(std::move(llamada.respuesta))] {
      plataforma::proceso::reiniciar();
      r->error("reinicio_fallido");
    });
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> crear_plugin() { return std::make_unique<PluginProceso>(); }

}  // namespace skiro::shell::proceso
