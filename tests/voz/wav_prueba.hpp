/*
 * Assembles WAV files in memory, correct or deliberately wrong, since no value is validated. The
 * buffer starts as a RIFF header with size zero; each call appends a chunk and returns the
 * builder, so the order of calls is the order in the file. Finishing patches the size into a copy,
 * which leaves the builder free to be extended and finished again.
 */
#pragma once
// Builds WAV bodies chunk by chunk for the tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skiro::prueba {

struct Wav {
  std::vector<std::uint8_t> b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};

  // Low byte first, and bits above 16 are dropped: 16000 (0x3E80) is stored as 80 3E.
  static void u16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
  }
  static void u32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    u16(v, x & 0xFFFF);
    u16(v, x >> 16);
  }
  // A chunk with its pad byte when the body is odd (unless told otherwise).
  Wav& chunk(std::string_view id, const std::vector<std::uint8_t>& cuerpo, bool relleno = true) {
    b.insert(b.end(), id.begin(), id.end());
    // The size field leaves out the pad byte: a 5-byte body records 5 but occupies 8 + 5 + 1 = 14
    // bytes.
    u32(b, static_cast<std::uint32_t>(cuerpo.size()));
    b.insert(b.end(), cuerpo.begin(), cuerpo.end());
    if (relleno && cuerpo.size() % 2) b.push_back(0);
    return *this;
  }
  Wav& fmt(std::uint32_t etiqueta = 1, std::uint32_t canales = 1, std::uint32_t hz = 16000, std::uint32_t bps = 32000,
           std::uint32_t alineacion = 2, std::uint32_t bits = 16, std::size_t tam = 16) {
    std::vector<std::uint8_t> f;
    u16(f, etiqueta);
    u16(f, canales);
    u32(f, hz);
    u32(f, bps);
    u16(f, alineacion);
    u16(f, bits);
    // A tam of 18 appends two zero bytes; 14 cuts off the bits field.
    f.resize(tam, 0);
    return chunk("fmt ", f);
  }
  Wav& data(std::size_t bytes, std::uint8_t relleno = 0) {
    return chunk("data", std::vector<std::uint8_t>(bytes, relleno));
  }
  Wav& muestras(const std::vector<std::int16_t>& m) {
    std::vector<std::uint8_t> d;
    for (auto s : m) u16(d, static_cast<std::uint16_t>(s));
    return chunk("data", d);
  }
  // Fills in the RIFF size from the current length.
  std::vector<std::uint8_t> listo() const {
    auto r = b;
    // The RIFF size excludes its own first 8 bytes: with 3200 data bytes the file is 3244 long and
    // n is 3236.
    const auto n = static_cast<std::uint32_t>(r.size() - 8);
    for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    return r;
  }
};

}  // namespace skiro::prueba
