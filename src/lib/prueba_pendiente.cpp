// Stands in for the test mode's start until src/prueba lands; its owner deletes this
// file and defines preparar_modo_prueba() there. Until then no folder passes.
#include "lib/arranque.hpp"

namespace skiro {

std::optional<std::function<void()>> preparar_modo_prueba() { return std::nullopt; }

}  // namespace skiro
