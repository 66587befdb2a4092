#include "voz/comandos.hpp"

namespace skiro::voz {

void agregar_comandos(shell::TablaComandos& t, const std::function<EntornoModelo()>& m,
                      const std::function<EntornoTranscripcion()>& tr) {
  using namespace shell;
  // Checking the model hashes 60 MB the first time: never on the main thread.
  t.agregar("tolvek_modelo_estado", sin_argumentos, bloqueante, [m] { return modelo_estado(m()); });
  t.agregar("tolvek_modelo_bajar", con(avance("tolvek_modelo_avance")), bloqueante,
            [m](const Avance::Valor& emitir) { return bajar_modelo(m(), emitir); });
  // At most two at once (whisper's memory); the others wait without holding a pool thread.
  // A JSON payload comes as no bytes at all, and the body answers with its own error word.
  t.agregar("tolvek_transcribir", con(bytes), bloqueante_de_a(2),
            [tr](std::span<const std::uint8_t> wav) { return transcribir_wav(tr(), wav); });
}

}  // namespace skiro::voz
