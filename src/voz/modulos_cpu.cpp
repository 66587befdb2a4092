#include "voz/modulos_cpu.hpp"

#include <ggml-backend.h>

#include <mutex>

#include "plataforma/sistema.hpp"

#include "niveles_cpu.hpp"  // generated: the levels built, best first

namespace skiro::voz {

std::optional<std::string> cargar_modulo_cpu(const std::filesystem::path& carpeta) {
  static std::once_flag una_vez;
  static std::optional<std::string> elegido;
  std::call_once(una_vez, [&] {
    for (const auto nivel : niveles_cpu) {
      const auto ruta = carpeta / plataforma::nombre_biblioteca("ggml-cpu-" + std::string(nivel));
      std::error_code ec;
      if (!std::filesystem::is_regular_file(ruta, ec)) continue;
      // ggml refuses a module whose processor check fails, so the first one it takes is the best.
      if (ggml_backend_load(ruta.c_str()) != nullptr) {
        elegido = std::string(nivel);
        return;
      }
    }
  });
  return elegido;
}

}  // namespace skiro::voz
