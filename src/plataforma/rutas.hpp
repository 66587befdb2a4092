#pragma once
// Where the application keeps its files.
#include <filesystem>
#include <optional>

namespace skiro::plataforma {

// $XDG_DATA_HOME (default ~/.local/share) joined with the bundle identifier.
// Nothing when neither XDG_DATA_HOME nor HOME gives an absolute folder.
std::optional<std::filesystem::path> carpeta_aplicacion();

} // namespace skiro::plataforma
