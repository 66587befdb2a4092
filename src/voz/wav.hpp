#pragma once
// The one WAV form the page sends: 16 kHz, mono, 16-bit PCM, 0.1 s to 20 min.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "comun/tipos.hpp"

namespace skiro::voz {

inline constexpr std::uint32_t datos_wav_min = 3'200;
inline constexpr std::uint32_t datos_wav_max = 38'400'000;

// Unsigned 32-bit little-endian at `pos`; 0 when it does not fit.
std::uint32_t leer_u32_le(std::span<const std::uint8_t> bytes, std::size_t pos);

// The walk alone: the data chunk's bytes when the body is an accepted WAV, else "audio_invalido".
resultado<std::span<const std::uint8_t>> datos_wav(std::span<const std::uint8_t> cuerpo);

// One float v/32768 per whole frame, from the frame's first two bytes (signed 16-bit LE).
std::vector<float> muestras_pcm16(std::span<const std::uint8_t> datos, std::size_t marco = 2);

resultado<std::vector<float>> leer_wav(std::span<const std::uint8_t> cuerpo);

}  // namespace skiro::voz
