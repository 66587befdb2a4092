#pragma once
// The program's one log. Quiet by default: the desktop program keeps no log and
// its standard error reaches nobody. A developer turns it on with
// SKIRO_NUSTA_REGISTRO=1 (lines go to standard error); tests hand in their own
// sink.
#include <functional>
#include <string_view>

namespace skiro::registro {

using Destino = std::function<void(std::string_view linea)>;

// One line, without its line end.
void anotar(std::string_view linea);

// Replaces where lines go (nothing: back to the default). For tests and tools.
void cambiar_destino(Destino destino);

} // namespace skiro::registro
