#pragma once
// The system's desktop notifications: what the notification plug-in needs of the system.
#include <functional>
#include <string>

namespace skiro::plataforma {

class Notificador {
 public:
  virtual ~Notificador() = default;
  // Whether the system's notification service answers now (bounded wait). Blocking.
  virtual bool disponible() = 0;
  // Shows one notification with the program's icon; `al_clic` runs, on any thread, each
  // time the user clicks its body. False when it could not be shown. Blocking.
  virtual bool mostrar(const std::string& titulo, const std::string& cuerpo, std::function<void()> al_clic) = 0;
};

// The session's notification service.
Notificador& notificador_sistema();

}  // namespace skiro::plataforma
