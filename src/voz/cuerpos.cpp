// The speech commands' bodies with their production settings.
#include "lib/cuerpos.hpp"

#include "voz/modelo.hpp"
#include "voz/transcripcion.hpp"

namespace skiro::cuerpos {

resultado<json> modelo_estado() { return voz::modelo_estado(voz::entorno_modelo_produccion()); }

// Blocks until the download ends; progress is emitted on the calling thread.
resultado<json> modelo_bajar(const std::function<void(const json& avance)>& emitir_avance) {
  return voz::bajar_modelo(voz::entorno_modelo_produccion(), emitir_avance);
}

// Takes a whole WAV file: transcribir_wav extracts its data chunk before waiting for a
// transcription turn.
resultado<json> transcribir(std::span<const std::uint8_t> wav) {
  return voz::transcribir_wav(voz::entorno_transcripcion_produccion(), wav);
}

}  // namespace skiro::cuerpos
