#pragma once
// The test folder's files: the data folder, the preferences file and the result files.
// Every operation works relative to an open handle of the test folder and refuses links,
// so nothing swapped in after the start-up checks can redirect a read or a write.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "comun/tipos.hpp"
#include "plataforma/archivos.hpp"

namespace skiro::prueba {

// The checked test folder: its canonical path and an open handle of it.
class CarpetaPrueba {
 public:
  CarpetaPrueba(std::filesystem::path canonica, plataforma::CarpetaAbierta carpeta)
      : ruta_(std::move(canonica)), carpeta_(std::move(carpeta)) {}
  const std::filesystem::path& ruta() const { return ruta_; }
  const plataforma::CarpetaAbierta& carpeta() const { return carpeta_; }

 private:
  std::filesystem::path ruta_;
  plataforma::CarpetaAbierta carpeta_;
};

using hecho = std::expected<void, std::string>;

inline constexpr std::size_t kMaxPreferencias = 1 << 20;
inline constexpr std::size_t kMaxAnidamiento = 128;

// "datos" in the test folder, created when missing; a handle of it, or an error text
// ("datos_redirigidos" when it is anything but a plain folder directly inside).
resultado<plataforma::CarpetaAbierta> carpeta_datos(const CarpetaPrueba& carpeta);

// The preferences (JSON null when there is no file), or an error text.
resultado<json> leer_preferencias(const CarpetaPrueba& carpeta);

// Writes the preferences in compact form, in place.
hecho escribir_preferencias(const CarpetaPrueba& carpeta, const json& preferencias);

// Writes "resultado-<nombre>.json" indented, in place, in one write.
hecho escribir_resultado(const CarpetaPrueba& carpeta, std::string_view nombre, const json& valor);

// A step's outcome as the value written: the result, or {"error": first 300 characters, "ok": false}.
json resultado_json(const resultado<json>& salida);

// Indented by two blanks, keys in name order, no line break at the end.
std::string json_indentado(const json& valor);

// Parses one JSON value; the error is "<description> at line L column C".
resultado<json> analizar_json(std::string_view datos);

}  // namespace skiro::prueba
