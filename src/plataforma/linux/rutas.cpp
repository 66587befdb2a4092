/*
 * Picks the application's data folder from XDG_DATA_HOME, else from HOME, without creating it;
 * unset, empty or relative values are skipped, so HOME=/root alone gives
 * /root/.local/share/com.dorem.skiroNusta.
 */
#include "plataforma/rutas.hpp"

#include <cstdlib>

namespace skiro::plataforma {

namespace {
constexpr const char *kIdentificador = "com.dorem.skiroNusta";

std::optional<std::filesystem::path> absoluta(const char *v) {
  if (v == nullptr || *v == '\0')
    return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute())
    return std::nullopt;
  return p;
}
} // namespace

std::optional<std::filesystem::path> carpeta_aplicacion() {
  if (auto xdg = absoluta(std::getenv("XDG_DATA_HOME")))
    return *xdg / kIdentificador;
  if (auto home = absoluta(std::getenv("HOME")))
    return *home / ".local" / "share" / kIdentificador;
  return std::nullopt;
}

} // namespace skiro::plataforma
