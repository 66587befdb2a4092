/*
 * Builds the plug-in list: each call asks the three factories for new instances and hands their
 * ownership to the caller in one vector.
 */
#include "plataforma/plugins/plugins.hpp"

#include "plataforma/plugins/actualizador.hpp"
#include "plataforma/plugins/notificacion.hpp"
#include "plataforma/plugins/proceso.hpp"

namespace skiro::plataforma {

std::vector<std::unique_ptr<Plugin>> crear_plugins() {
  std::vector<std::unique_ptr<Plugin>> r;
  r.push_back(actualizador::crear_plugin());
  r.push_back(proceso::crear_plugin());
  r.push_back(notificacion::crear_plugin());
  return r;
}

}  // namespace skiro::plataforma
