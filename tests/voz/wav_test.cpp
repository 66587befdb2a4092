// Built on its own with AddressSanitizer and UBSan: hostile headers must never read out of bounds.
#include <gtest/gtest.h>

#include <functional>

#include "voz/wav.hpp"
#include "wav_prueba.hpp"

using skiro::prueba::Wav;
using skiro::voz::leer_wav;

namespace {

// Puts fmt at offset 12, the data header at 36, its size at 40 and the samples at 44. Cases that
// patch single bytes rely on these positions.
std::vector<std::uint8_t> minimo(std::size_t datos) { return Wav().fmt().data(datos).listo(); }

// The body is a function, not a vector, so each one is built when its row is reached and the two
// of about 38 MB are never held together. The sample count is compared only for accepted rows.
struct Caso {
  const char* nombre;
  std::function<std::vector<std::uint8_t>()> cuerpo;
  bool acepta;
  std::size_t muestras = 0;
};

TEST(LeerWav, TablaDeFormas) {
  // Five bytes, an odd length, so every chunk made from it needs a pad byte to keep the next one
  // aligned.
  const std::vector<std::uint8_t> list5{'a', 'b', 'c', 'd', 'e'};
  // Both length limits are inclusive: 3200 bytes are 1600 samples, or 0.1 s at 16 kHz, and
  // 38,400,000 bytes are 1200 s. The neighbouring rows lie one sample outside. The rows with two
  // fmt chunks fix that the last one decides: good then 44100 is refused, 44100 then good is
  // accepted.
  const Caso casos[] = {
      {"minimo 3200", [] { return minimo(3200); }, true, 1600},
      {"3198 bytes", [] { return minimo(3198); }, false},
      {"38400000 bytes", [] { return minimo(38'400'000); }, true, 19'200'000},
      {"38400002 bytes", [] { return minimo(38'400'002); }, false},
      {"impar 3201", [] { return minimo(3201); }, false},
      {"LIST antes de fmt", [&] { return Wav().chunk("LIST", list5).fmt().data(3200).listo(); }, true, 1600},
      {"LIST despues de data", [&] { return Wav().fmt().data(3200).chunk("LIST", list5).listo(); }, true, 1600},
      {"fmt de 18", [] { return Wav().fmt(1, 1, 16000, 32000, 2, 16, 18).data(3200).listo(); }, true, 1600},
      {"fmt de 14", [] { return Wav().fmt(1, 1, 16000, 32000, 2, 16, 14).data(3200).listo(); }, false},
      {"dos data", [] { return Wav().fmt().data(3200).data(3200).listo(); }, false},
      {"sin fmt", [] { return Wav().data(3200).listo(); }, false},
      {"sin data", [] { return Wav().fmt().listo(); }, false},
      {"fmt bueno y luego 44100", [] { return Wav().fmt().fmt(1, 1, 44100).data(3200).listo(); }, false},
      {"fmt 44100 y luego bueno", [] { return Wav().fmt(1, 1, 44100).fmt().data(3200).listo(); }, true, 1600},
      {"data antes de fmt", [] { return Wav().data(3200).fmt().listo(); }, true, 1600},
      {"etiqueta FFFE", [] { return Wav().fmt(0xFFFE).data(3200).listo(); }, false},
      {"2 canales", [] { return Wav().fmt(1, 2).data(3200).listo(); }, false},
      {"44100 Hz", [] { return Wav().fmt(1, 1, 44100).data(3200).listo(); }, false},
      {"8 bits", [] { return Wav().fmt(1, 1, 16000, 32000, 2, 8).data(3200).listo(); }, false},
      {"32001 B/s", [] { return Wav().fmt(1, 1, 16000, 32001).data(3200).listo(); }, false},
      {"alineacion 4", [] { return Wav().fmt(1, 1, 16000, 32000, 4).data(3200).listo(); }, false},
      {"un byte de mas, RIFF sin tocar",
       [] {
         auto b = minimo(3200);
         // Added after the size was written, so RIFF still says 3236 while 3237 bytes follow it.
         b.push_back(0);
         return b;
       },
       false},
      {"un byte de mas, RIFF al dia",
       [] {
         auto w = Wav().fmt().data(3200);
         // Added before finishing, so the RIFF size agrees with the length and the refusal has to
         // come from the stray byte itself.
         w.b.push_back(0);
         return w.listo();
       },
       false},
      {"LIST impar al final sin relleno", [&] { return Wav().fmt().data(3200).chunk("LIST", list5, false).listo(); },
       false},
      {"LIST impar al final con relleno", [&] { return Wav().fmt().data(3200).chunk("LIST", list5, true).listo(); },
       true, 1600},
      {"menos de 12", [] { return std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 3, 0, 0, 0, 'W', 'A', 'V'}; }, false},
      {"vacio", [] { return std::vector<std::uint8_t>{}; }, false},
      {"exactamente 12", [] { return Wav().listo(); }, false},
      {"RIFX",
       [] {
         auto b = minimo(3200);
         b[3] = 'X';
         return b;
       },
       false},
      {"sin WAVE",
       [] {
         auto b = minimo(3200);
         b[8] = 'w';
         return b;
       },
       false},
      {"RIFF uno de mas",
       [] {
         auto b = minimo(3200);
         // Byte 4 is the low byte of the RIFF size. For 3236 (0x0CA4) it is 0xA4, so adding or
         // subtracting one causes no carry into byte 5.
         b[4] += 1;
         return b;
       },
       false},
      {"RIFF uno de menos",
       [] {
         auto b = minimo(3200);
         b[4] -= 1;
         return b;
       },
       false},
      {"chunk de 0xFFFFFFFF",
       [] {
         auto b = Wav().fmt().data(3200).chunk("LIST", {}).listo();
         // The empty LIST chunk comes last, so its size field is the final four bytes. Rounding
         // 0xFFFFFFFF up to an even length would wrap to 0 in 32-bit arithmetic.
         for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = 0xFF;
         return b;
       },
       false},
      {"data de 0xFFFFFFFE",
       [] {
         auto b = Wav().fmt().chunk("data", std::vector<std::uint8_t>(8)).listo();
         // Overwrites the data size at offset 40. The value is even, so no padding is involved,
         // but 44 + 0xFFFFFFFE wraps to 42 in 32 bits and would look like a position inside the
         // file.
         b[40] = 0xFE, b[41] = b[42] = b[43] = 0xFF;
         return b;
       },
       false},
      {"cabecera de chunk cortada",
       [] {
         auto w = Wav().fmt().data(3200);
         // Three bytes cannot hold the 8-byte chunk header, although the RIFF size counts them
         // correctly.
         w.b.insert(w.b.end(), {'L', 'I', 'S'});
         return w.listo();
       },
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto cuerpo = c.cuerpo();
    const auto r = leer_wav(cuerpo);
    // Has to be an ASSERT: the lines below read the value or the error according to acepta, which
    // is valid only if the outcome matched.
    ASSERT_EQ(r.has_value(), c.acepta);
    if (c.acepta)
      EXPECT_EQ(r->size(), c.muestras);
    else
      EXPECT_EQ(r.error(), "audio_invalido");
  }
}

TEST(LeerWav, ValoresExactosDeLasMuestras) {
  // 1600 samples is the shortest accepted length; only the first five matter here.
  std::vector<std::int16_t> m(1600, 0);
  m[0] = static_cast<std::int16_t>(0x8000);
  m[1] = 0x7FFF;
  m[2] = 0;
  m[3] = 1;
  m[4] = -1;
  const auto r = leer_wav(Wav().fmt().muestras(m).listo());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0], -1.0f);
  // This is 32767 / 32768, which a float holds exactly, as it does the other expected values, so
  // exact comparison is right.
  EXPECT_EQ((*r)[1], 0.999969482421875f);
  EXPECT_EQ((*r)[2], 0.0f);
  EXPECT_EQ((*r)[3], 1.0f / 32768.0f);
  EXPECT_EQ((*r)[4], -1.0f / 32768.0f);
}

TEST(LeerWav, MuestrasPcm16IgnoraElMarcoIncompleto) {
  // Two whole samples, 0x8000 and 0x7FFF, then half of a third that must be dropped.
  const std::vector<std::uint8_t> d{0x00, 0x80, 0xFF, 0x7F, 0x01};
  EXPECT_EQ(skiro::voz::muestras_pcm16(d), (std::vector<float>{-1.0f, 0.999969482421875f}));
  // Offset 1 takes 80 FF 7F 01, the last four bytes; offset 2 would need a sixth byte.
  EXPECT_EQ(skiro::voz::leer_u32_le(d, 1), 0x017FFF80u);
  EXPECT_EQ(skiro::voz::leer_u32_le(d, 2), 0u);  // does not fit
}

// Every prefix and a spread of single-byte corruptions of a valid body: no crash, no overread.
TEST(LeerWav, CuerposHostilesNoRompenNada) {
  // The 3-byte LIST body brings padding into play and moves fmt to offset 24, the data header to
  // 48 and the samples to 56.
  const auto base = Wav().chunk("LIST", {1, 2, 3}).fmt().data(3200).listo();
  for (std::size_t n = 0; n < 80; ++n) {
    // Each prefix is copied into a vector of its own, so AddressSanitizer can catch a read past
    // byte n, which would go unnoticed inside base.
    const std::vector<std::uint8_t> prefijo(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(leer_wav(prefijo).has_value()) << n;
  }
  for (std::size_t i = 0; i < 64; ++i) {
    // The result is ignored because some changes leave a valid body, for instance one inside the
    // LIST contents. The test fails only through a crash or a sanitizer report.
    for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      auto b = base;
      b[i] = static_cast<std::uint8_t>(v);
      (void)leer_wav(b);
    }
  }
}

}  // namespace
