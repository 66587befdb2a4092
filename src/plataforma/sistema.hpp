#pragma once
// The process's own facts and acts that the portable code needs from the system.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace skiro::plataforma {

// Runs `trabajo` on a new thread named `nombre` whose stack holds `pila` bytes, and waits
// for it. Nothing when it ran; the system's error text when the thread could not start.
std::optional<std::string> correr_en_hilo(std::size_t pila, const std::string& nombre,
                                          const std::function<void()>& trabajo);

// Names the calling thread for debuggers (cut to what the system keeps).
void nombrar_hilo(const std::string& nombre);

// Ends the process at once with `codigo`, standard streams flushed, no destructors run.
[[noreturn]] void terminar_proceso(int codigo);

// This process's id.
std::uint64_t id_proceso();

// The running program's own file, or nothing when the system cannot tell.
std::optional<std::filesystem::path> ruta_ejecutable();

// This system and processor as the update manifest names them ("linux-x86_64" on Linux
// on a 64-bit x86 processor).
std::string_view clave_plataforma();

// The file name of the loadable library called `nombre` ("lib<nombre>.so" on Linux).
std::string nombre_biblioteca(std::string_view nombre);

// Creates `ruta` exclusively (it must not exist, and is never a link followed), then
// removes it while open. True when the creation succeeded (a failed removal is ignored).
bool probar_creacion(const std::filesystem::path& ruta);

}  // namespace skiro::plataforma
