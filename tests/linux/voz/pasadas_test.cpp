// The library the program ships encodes the first window once when it detects the language:
// same text and language, byte for byte, as the unpatched library, with one encoder run less.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "procesos.hpp"
#include "tests/voz/ayuda.hpp"
#include "tests/voz/wav_prueba.hpp"

using namespace skiro::prueba;

namespace {

struct Pasada {
  int codificador = 0;
  std::string resto;  // language and text
};

Pasada correr(const char* programa, const fs::path& modelo, const fs::path& wav, const std::string& idioma) {
  int estado = 0;
  const auto s = salida_de(std::string("'") + programa + "' '" + SKIRO_DIR_MODULOS + "' '" + modelo.string() + "' '" +
                               wav.string() + "' " + idioma + " 2>&1",
                           estado);
  EXPECT_EQ(estado, 0) << s;
  const auto fin = s.find('\n');
  if (estado != 0 || fin == std::string::npos) return {};
  return {std::stoi(s.substr(0, fin)), s.substr(fin + 1)};
}

TEST(Pasadas, MismoTextoYUnaCodificacionMenosAlDetectarElIdioma) {
  struct Caso {
    const char* nombre;
    double segundos;
    std::string idioma;  // "" = detected
    int ahorro;          // encoder runs the patch saves
  };
  const Caso casos[] = {
      {"un segundo, idioma detectado", 1.0, "", 1},
      {"dos ventanas, idioma detectado", 35.0, "", 1},
      {"idioma dado: nada cambia", 1.0, "es", 0},
  };
  // Seeded weights everywhere: what the decoder emits depends on the encoder's result.
  const auto modelo = modelo_generado("hola", false, "--semilla 7");
  CarpetaTemporal tmp;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::vector<std::int16_t> m(static_cast<std::size_t>(c.segundos * 16000));
    for (std::size_t i = 0; i < m.size(); ++i)
      m[i] = static_cast<std::int16_t>(8000 * std::sin(0.013 * static_cast<double>(i)) +
                                       3000 * std::sin(0.00021 * static_cast<double>(i * i % 100003)));
    const fs::path wav = tmp.ruta() / "clip.wav";
    const auto bytes = Wav().fmt().muestras(m).listo();
    std::ofstream(wav, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto parcheada = correr(SKIRO_PASADAS_PARCHEADA, modelo, wav, c.idioma);
    const auto original = correr(SKIRO_PASADAS_ORIGINAL, modelo, wav, c.idioma);
    EXPECT_EQ(parcheada.resto, original.resto);
    EXPECT_FALSE(original.resto.empty());
    EXPECT_GE(parcheada.codificador, 1);
    EXPECT_EQ(original.codificador - parcheada.codificador, c.ahorro);
  }
}

}  // namespace
