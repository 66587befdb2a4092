/*
 * Builds a new list of plug-ins on each call and hands their ownership to the caller; the push
 * order is the list's order.
 */
#include "shell/plugins/plugins.hpp"

#include "shell/plugins/actualizador.hpp"
#include "shell/plugins/notificacion.hpp"
#include "shell/plugins/proceso.hpp"

namespace skiro::shell {

std::vector<std::unique_ptr<Plugin>> crear_plugins() {
  std::vector<std::unique_ptr<Plugin>> r;
  r.push_back(actualizador::crear_plugin());
  r.push_back(proceso::crear_plugin());
  r.push_back(notificacion::crear_plugin());
  return r;
}

}  // namespace skiro::shell
