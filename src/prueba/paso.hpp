#pragma once
// The step machine: one scripted step of a test run, from the update-channel check to the
// result object (or the installation of an update).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "prueba/archivos.hpp"

namespace skiro::prueba {

// An update the check found: its version text and whatever the updater needs to install it.
struct Actualizacion {
  std::string version;
  std::shared_ptr<const void> datos;
};

// The updater as the step sees it. Errors are the updater's display texts.
class Actualizador {
 public:
  virtual ~Actualizador() = default;
  virtual resultado<std::optional<Actualizacion>> buscar() = 0;
  // Downloads, verifies and installs. Where the installer takes over the process ends here.
  virtual hecho instalar(const Actualizacion& actualizacion) = 0;
};

inline constexpr std::chrono::seconds kLimiteBusqueda{15};
inline constexpr int kLecturasUi = 300;

// Everything the step uses from outside, injectable.
struct EntornoPaso {
  std::string version;  // the program's version text
  json updater;         // the configuration's updater section (null when there is none)
  std::string canal_esperado;
  // Builds the updater with the given request timeout; errors are display texts.
  std::function<resultado<std::unique_ptr<Actualizador>>(std::chrono::milliseconds)> crear_actualizador;
  std::function<std::uint8_t()> leer_ui;  // fresh on every call
  std::function<void()> pausa;            // 100 ms, blocking
  std::function<std::string(const std::string& ruta)> id_instalacion;
};

// SHA-256 of "<path>-SystemTime { intervals: N }-<pid>", N in 100 ns since 1601-01-01 UTC.
std::string id_instalacion(std::string_view ruta, std::chrono::system_clock::time_point ahora, std::uint64_t pid);
std::string id_instalacion_ahora(const std::string& ruta);

// The step: resultado_paso, or an error text.
resultado<json> ejecutar_paso(const CarpetaPrueba& carpeta, std::string_view paso, const EntornoPaso& entorno);

}  // namespace skiro::prueba
