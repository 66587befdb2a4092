/*
 * Checks an in-memory WAV body and turns its audio into floats. leer_wav runs both halves:
 * datos_wav walks the RIFF chunks and returns a view of the data chunk, then muestras_pcm16 copies
 * it out as samples. That view points into the caller's buffer, which must outlive it.
 */
#include "voz/wav.hpp"

#include <cstring>
#include <optional>

namespace skiro::voz {
namespace {

std::uint16_t leer_u16_le(std::span<const std::uint8_t> b, std::size_t pos) {
  return static_cast<std::uint16_t>(b[pos] | (b[pos + 1] << 8));
}

bool es(std::span<const std::uint8_t> b, std::size_t pos, const char (&id)[5]) {
  return std::memcmp(b.data() + pos, id, 4) == 0;
}

// The first 16 bytes of a "fmt " body: PCM, 1 channel, 16 kHz, 32,000 B/s,
// align 2, 16 bits.
bool formato_aceptado(std::span<const std::uint8_t> f) {
  return leer_u16_le(f, 0) == 1 && leer_u16_le(f, 2) == 1 &&
         leer_u32_le(f, 4) == 16'000 && leer_u32_le(f, 8) == 32'000 &&
         leer_u16_le(f, 12) == 2 && leer_u16_le(f, 14) == 16;
}

} // namespace

std::uint32_t leer_u32_le(std::span<const std::uint8_t> b, std::size_t pos) {
  // Subtracting after the first test keeps a huge pos from wrapping, as pos + 4 could.
  if (pos > b.size() || b.size() - pos < 4)
    return 0;
  return static_cast<std::uint32_t>(b[pos]) |
         static_cast<std::uint32_t>(b[pos + 1]) << 8 |
         static_cast<std::uint32_t>(b[pos + 2]) << 16 |
         static_cast<std::uint32_t>(b[pos + 3]) << 24;
}

resultado<std::span<const std::uint8_t>>
datos_wav(std::span<const std::uint8_t> cuerpo) {
  const std::unexpected<codigo_error> invalido("audio_invalido");
  // Offsets in 64 bits: a chunk size near 2^32 must not wrap the walk.
  const std::uint64_t fin = cuerpo.size();
  // The length test comes first because the reads after it need 12 bytes.
  if (fin <= 12 || !es(cuerpo, 0, "RIFF") || !es(cuerpo, 8, "WAVE") ||
      leer_u32_le(cuerpo, 4) != fin - 8)
    return invalido;

  bool formato = false;
  std::optional<std::span<const std::uint8_t>> datos;
  std::uint64_t pos = 12;
  while (pos < fin) {
    if (fin - pos < 8)
      return invalido;
    const std::uint64_t d = leer_u32_le(cuerpo, pos + 4);
    // The 8 header bytes are known to be there, so this subtraction cannot go below zero.
    if (d > fin - pos - 8)
      return invalido;
    const auto chunk = cuerpo.subspan(pos + 8, d);
    if (es(cuerpo, pos, "fmt ")) {
      if (d < 16)
        return invalido;
      formato = formato_aceptado(chunk);
    } else if (es(cuerpo, pos, "data")) {
      if (datos)
        return invalido;
      datos = chunk;
    }
    // Chunks are padded to even length: d = 3 advances 12 bytes. An odd last chunk without its pad
    // byte leaves pos at fin + 1 and is refused below.
    pos += 8 + d + (d & 1);
  }
  if (pos != fin || !formato || !datos)
    return invalido;
  const auto n = datos->size();
  if (n % 2 != 0 || n < datos_wav_min || n > datos_wav_max)
    return invalido;
  return *datos;
}

std::vector<float> muestras_pcm16(std::span<const std::uint8_t> datos,
                                  std::size_t marco) {
  if (marco < 2)
    return {};
  std::vector<float> m;
  m.reserve(datos.size() / marco);
  // A trailing partial frame is dropped: 10 bytes with marco 4 give two samples, read at 0 and 4.
  for (std::size_t i = 0; i + marco <= datos.size(); i += marco) {
    const auto v = static_cast<std::int16_t>(leer_u16_le(datos, i));
    // Maps -32768 to -1.0 and 32767 to just under 1.0.
    m.push_back(static_cast<float>(v) * (1.0f / 32768.0f));
  }
  return m;
}

resultado<std::vector<float>> leer_wav(std::span<const std::uint8_t> cuerpo) {
  auto datos = datos_wav(cuerpo);
  if (!datos)
    return std::unexpected(datos.error());
  return muestras_pcm16(*datos);
}

} // namespace skiro::voz
