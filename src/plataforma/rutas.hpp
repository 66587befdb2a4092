#pragma once
// Where the application keeps its files.
#include <filesystem>
#include <optional>

namespace skiro::plataforma {

// The user's application-data folder, as the system names it, joined with the bundle
// identifier (on Linux: $XDG_DATA_HOME, by default ~/.local/share). Nothing when the system
// gives no absolute folder.
std::optional<std::filesystem::path> carpeta_aplicacion();

}  // namespace skiro::plataforma
