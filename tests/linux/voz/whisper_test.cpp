// Real whisper.cpp over generated, steered models of the production size.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/voz/ayuda.hpp"
#include "tests/voz/wav_prueba.hpp"
#include "voz/transcripcion.hpp"

namespace voz = skiro::voz;
using skiro::json;
using namespace skiro::prueba;

namespace {

std::vector<std::uint8_t> wav_de(std::size_t muestras) {
  std::vector<std::int16_t> m(muestras);
  for (std::size_t i = 0; i < muestras; ++i) m[i] = static_cast<std::int16_t>((i * 37) % 2000 - 1000);
  return Wav().fmt().muestras(m).listo();
}

class Whisper : public ::testing::Test {
 protected:
  void SetUp() override {
    carpeta_ = tmp_.ruta() / "com.dorem.skiroNusta";
    fs::create_directories(carpeta_);
    e_.modelo.carpeta = [this] { return std::optional(carpeta_); };
    motor_ = voz::motor_whisper_en(SKIRO_DIR_MODULOS);
    e_.motor = motor_.get();
  }
  // Puts a copy of the model in place and trusts its digest.
  void usar(const fs::path& modelo) {
    fs::copy_file(modelo, carpeta_ / "ggml-base-q5_1.bin", fs::copy_options::overwrite_existing);
    e_.modelo.huella = sha256_archivo(modelo);
  }
  CarpetaTemporal tmp_;
  fs::path carpeta_;
  std::unique_ptr<voz::Motor> motor_;
  voz::EntornoTranscripcion e_;
};

TEST_F(Whisper, RespuestasExactas) {
  struct Caso {
    std::string variante;
    std::size_t muestras;
    std::string respuesta;
  };
  const Caso casos[] = {
      {"hola", 16000, R"({"lang":"es","text":"hola mundo"})"},
      {"hola", 1600, R"({"lang":"es","text":""})"},
      {"tres", 16000, R"({"lang":"en","text":"hola  mundo"})"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.variante + " " + std::to_string(c.muestras));
    usar(modelo_generado(c.variante, true));
    const auto r = voz::transcribir_wav(e_, wav_de(c.muestras));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->dump(), c.respuesta);
  }
}

TEST_F(Whisper, LoQueEscapaDeLaBibliotecaEsTranscripcionYElProcesoSigue) {
  usar(modelo_generado("sin_espacio", true));
  EXPECT_EQ(voz::transcribir_wav(e_, wav_de(16000)), std::unexpected("transcripcion"));
}

// The library hands back a byte that is no UTF-8: the note still comes back, the byte as
// U+FFFD.
TEST_F(Whisper, UnByteInvalidoDeLaBibliotecaEsReemplazado) {
  usar(modelo_generado("byte_invalido", true));
  EXPECT_EQ(voz::transcribir_wav(e_, wav_de(16000)), skiro::json({{"lang", "es"}, {"text", "\uFFFD"}}));
}

TEST_F(Whisper, UnModeloTruncadoConSuPropiaHuellaEsModelo) {
  const auto completo = modelo_generado("hola", false);
  const fs::path truncado = tmp_.ruta() / "truncado.bin";
  fs::copy_file(completo, truncado);
  fs::resize_file(truncado, fs::file_size(completo) / 2);
  // Padded back to the real size with zeros after the cut, so only the digest is "right".
  fs::resize_file(truncado, voz::tam_modelo);
  usar(truncado);
  EXPECT_EQ(voz::transcribir_wav(e_, wav_de(16000)), std::unexpected("modelo"));
}

}  // namespace
