#pragma once
// ggml's CPU backend ships as one module per processor level beside the
// program.
#include <filesystem>
#include <optional>
#include <string>

namespace skiro::voz {

// Loads, once per process, the best module this processor runs from `carpeta`:
// the fixed names are tried best first, so nothing else in that folder, no
// other folder and no search path is ever loaded. Later calls return the first
// call's outcome. The module's level
// ("skylakex", "haswell", "sse42" or "x64"), or nothing when none is there or
// none fits.
std::optional<std::string>
cargar_modulo_cpu(const std::filesystem::path &carpeta);

} // namespace skiro::voz
