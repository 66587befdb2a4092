#include <string>

#include "plataforma/ventana.hpp"

namespace skiro::plataforma {

// WebKitGTK serves a registered scheme itself: the page is "<scheme>://localhost".
Direcciones direcciones(std::string_view esquema_app, std::string_view esquema_ipc) {
  return {std::string(esquema_app) + "://localhost", std::string(esquema_ipc) + "://localhost/"};
}

}  // namespace skiro::plataforma
