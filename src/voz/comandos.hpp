#pragma once
// The speech commands: the model's state and download, and transcription.
#include <functional>

#include "shell/comandos.hpp"
#include "voz/modelo.hpp"
#include "voz/transcripcion.hpp"

namespace skiro::voz {

void agregar_comandos(shell::TablaComandos& t, const std::function<EntornoModelo()>& modelo = entorno_modelo_produccion,
                      const std::function<EntornoTranscripcion()>& transcripcion = entorno_transcripcion_produccion);

}  // namespace skiro::voz
