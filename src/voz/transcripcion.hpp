#pragma once
// Speech to text with whisper.cpp over the proven model.
#include <filesystem>
#include <memory>
#include <span>

#include <whisper.h>

#include "voz/parametros_whisper.hpp"

#include "comun/tipos.hpp"
#include "voz/modelo.hpp"

namespace skiro::voz {

// The library calls a transcription makes, behind one seam so their order, parameters and the
// freeing on every path can be checked without a model.
class Motor {
 public:
  virtual ~Motor() = default;
  virtual whisper_context* cargar(const char* ruta, whisper_context_params p) = 0;
  virtual whisper_state* crear_estado(whisper_context* ctx) = 0;
  virtual whisper_full_params parametros_greedy() = 0;
  virtual int correr(whisper_context* ctx, whisper_state* st, whisper_full_params p, const float* m, int n) = 0;
  virtual int segmentos(whisper_state* st) = 0;
  virtual const char* texto_segmento(whisper_state* st, int i) = 0;
  virtual int idioma(whisper_state* st) = 0;
  virtual const char* nombre_idioma(int id) = 0;
  virtual void liberar_estado(whisper_state* st) = 0;
  virtual void liberar(whisper_context* ctx) = 0;
};
// The library itself; ggml's CPU module comes from the program's own folder, or from
// `carpeta_modulos` (tests and benchmarks, whose programs live elsewhere).
Motor& motor_whisper();
std::unique_ptr<Motor> motor_whisper_en(std::filesystem::path carpeta_modulos);

struct EntornoTranscripcion {
  EntornoModelo modelo;
  Motor* motor = nullptr;
};
EntornoTranscripcion entorno_transcripcion_produccion();

// The parameters the run uses (greedy, best_of 1, language detected, nothing printed).
whisper_full_params parametros_transcripcion(Motor& motor);

// The trimming of Unicode white space at both ends.
std::string_view recortar_espacios(std::string_view s);

// Model check, load, run and result: {"lang","text"}. Frees context and state on every path.
resultado<json> transcribir(const EntornoTranscripcion& e, std::span<const float> muestras);

// The data chunk of a checked WAV turned into samples and transcribed, at most two at once.
resultado<json> transcribir_datos(const EntornoTranscripcion& e, std::span<const std::uint8_t> datos);

// The WAV check, then transcribir_datos.
resultado<json> transcribir_wav(const EntornoTranscripcion& e, std::span<const std::uint8_t> wav);

}  // namespace skiro::voz
