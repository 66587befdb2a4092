// No plug-ins until src/plataforma/plugins lands (its owner replaces this file): allowed
// plug-in commands answer "not found" meanwhile.
#include "plataforma/plugins/plugins.hpp"

namespace skiro::plataforma {

std::vector<std::unique_ptr<Plugin>> crear_plugins() { return {}; }

}  // namespace skiro::plataforma
