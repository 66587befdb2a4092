#pragma once
// The speech model file: where it lies, how it is proven, and its download.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "comun/tipos.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/http.hpp"

namespace skiro::voz {

inline constexpr std::uint64_t tam_modelo = 59'707'625;
inline constexpr std::string_view nombre_modelo = "ggml-base-q5_1.bin";
inline constexpr std::size_t tam_lectura = 65'536;

using FuncionGet = std::function<std::expected<plataforma::http::Cabecera, plataforma::http::Fallo>(
    std::string_view, const plataforma::http::Opciones&, const std::function<bool(const plataforma::http::Cabecera&)>&,
    const std::function<bool(std::span<const std::uint8_t>)>&)>;

// What the commands depend on; production values by default, tests replace them.
struct EntornoModelo {
  std::function<std::optional<std::filesystem::path>()> carpeta;
  std::string url;
  std::string huella;                           // 64 lower-case hex digits
  std::chrono::seconds inactividad{60};
  FuncionGet get;
};
EntornoModelo entorno_modelo_produccion();

resultado<std::filesystem::path> ruta_modelo(const EntornoModelo& e);
// Size first, then the SHA-256 of the whole file. Never an error: anything wrong is false.
// A file already proven and unchanged since (see Veredictos) is not read again.
bool modelo_valido(const std::filesystem::path& ruta, std::string_view huella);

// Remembers the last file proven to hold the model by its identity (device, inode, size,
// modification and change times), so a model check or a transcription does not read and
// hash 60 MB again for a file nobody touched. Any change to the file changes its identity.
class Veredictos {
 public:
  // The lower-case hex SHA-256 of what the open file holds, or nothing on a read error.
  using Hashear = std::function<std::optional<std::string>(plataforma::Archivo& archivo)>;
  bool valido(const std::filesystem::path& ruta, std::string_view huella, const Hashear& hashear);

 private:
  std::mutex m_;
  std::optional<plataforma::Archivo::Identidad> probado_;
  std::string huella_;
};
Veredictos& veredictos_modelo();  // the process's
std::optional<std::string> sha256_archivo(plataforma::Archivo& archivo);
resultado<json> modelo_estado(const EntornoModelo& e);
// One download at a time per process; a caller that waited checks the file again first.
resultado<json> bajar_modelo(const EntornoModelo& e, const std::function<void(const json&)>& emitir_avance);

}  // namespace skiro::voz
