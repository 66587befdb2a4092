#include "voz/comandos.hpp"

#include "voz/wav.hpp"

namespace skiro::voz {

namespace {

// The request body as an accepted WAV: its data chunk. Anything else is answered
// "audio_invalido" on the spot, so a bad body never queues behind running transcriptions.
struct AudioWav {
  using Valor = std::span<const std::uint8_t>;
  std::optional<Valor> leer(const shell::Lectura& l) const {
    const auto cuerpo = shell::bytes.leer(l);
    auto datos = datos_wav(cuerpo.value_or(Valor{}));
    if (!datos) {
      l.llamada->respuesta.error(datos.error());
      return std::nullopt;
    }
    return *datos;
  }
};

}  // namespace

void agregar_comandos(shell::TablaComandos& t, const std::function<EntornoModelo()>& m,
                      const std::function<EntornoTranscripcion()>& tr) {
  using namespace shell;
  // Checking the model hashes 60 MB the first time: never on the main thread.
  t.agregar("tolvek_modelo_estado", sin_argumentos, bloqueante, [m] { return modelo_estado(m()); });
  t.agregar("tolvek_modelo_bajar", con(avance("tolvek_modelo_avance")), bloqueante,
            [m](const Avance::Valor& emitir) { return bajar_modelo(m(), emitir); });
  // At most two at once (whisper's memory); the others wait without holding a pool thread.
  // The WAV is checked before that queue (a JSON payload comes as no bytes at all).
  t.agregar("tolvek_transcribir", con(AudioWav{}), bloqueante_de_a(2),
            [tr](std::span<const std::uint8_t> datos) { return transcribir_datos(tr(), datos); });
}

}  // namespace skiro::voz
