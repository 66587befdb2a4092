// The transcription on every x86-64 processor level: the production body (voz_cli) run from a
// folder laid out like the installed program, natively and under qemu-user emulating older
// processors. It must pick its CPU module from its own folder only, and never crash.
#include <gtest/gtest.h>

#include <fstream>

#include "procesos.hpp"
#include "tests/voz/ayuda.hpp"
#include "tests/voz/wav_prueba.hpp"

using namespace skiro::prueba;

namespace {

const fs::path construccion = SKIRO_DIR_MODULOS;
const std::vector<std::string> bibliotecas = {"libwhisper.so.1", "libggml.so.0", "libggml-base.so.0"};
const std::vector<std::string> niveles = {"skylakex", "haswell", "sse42", "x64"};

std::string modulo(const std::string& nivel) { return "libggml-cpu-" + nivel + ".so"; }

class Procesadores : public ::testing::Test {
 protected:
  void SetUp() override {
    modelo_ = modelo_generado("hola", true);
    fs::create_directories(datos_);
    fs::create_symlink(modelo_, datos_ / "ggml-base-q5_1.bin");
    const auto wav = Wav().fmt().muestras(std::vector<std::int16_t>(16000, 0)).listo();
    std::ofstream(tmp_.ruta() / "nota.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  }
  // The program with its libraries and the given modules, as installed.
  fs::path carpeta(const std::string& nombre, const std::vector<std::string>& con_niveles) {
    const fs::path c = tmp_.ruta() / nombre;
    fs::create_directories(c);
    fs::copy_file(SKIRO_VOZ_CLI, c / "voz_cli");
    for (const auto& b : bibliotecas) fs::copy_file(construccion / b, c / b);
    for (const auto& n : con_niveles) fs::copy_file(construccion / modulo(n), c / modulo(n));
    return c;
  }
  // Module line and reply line of one run; `prefijo` goes before the program (qemu, env).
  std::pair<std::string, std::string> correr(const fs::path& programa, const std::string& prefijo = "",
                                             const fs::path& desde = "/") {
    int estado = 0;
    const auto s =
        salida_de("cd '" + desde.string() + "' && " + prefijo + " '" + programa.string() + "' '" + datos_.string() +
                      "' " + sha256_archivo(modelo_) + " '" + (tmp_.ruta() / "nota.wav").string() + "' 2>/dev/null",
                  estado);
    EXPECT_EQ(estado, 0) << "the program did not end normally: " << s;
    const auto fin = s.find('\n');
    if (fin == std::string::npos) return {s, ""};
    return {s.substr(0, fin), s.substr(fin + 1, s.size() - fin - 2)};
  }
  CarpetaTemporal tmp_;
  fs::path datos_ = tmp_.ruta() / "datos";
  fs::path modelo_;
};

const std::string hola = R"({"lang":"es","text":"hola mundo"})";

struct Cpu {
  const char* qemu;    // qemu-x86_64 -cpu model
  const char* modulo;  // the module it must get
};

void PrintTo(const Cpu& c, std::ostream* os) { *os << c.qemu; }

class PorProcesador : public Procesadores, public ::testing::WithParamInterface<Cpu> {};

TEST_P(PorProcesador, EligeSuModuloYTranscribe) {
  const auto c = carpeta("programa", niveles);
  const auto [mod, respuesta] = correr(c / "voz_cli", std::string("qemu-x86_64 -cpu ") + GetParam().qemu);
  EXPECT_EQ(mod, GetParam().modulo);
  EXPECT_EQ(respuesta, hola);
}

INSTANTIATE_TEST_SUITE_P(Qemu, PorProcesador,
                         ::testing::Values(Cpu{"qemu64", "x64"},      // x86-64 as in 2003: SSE2 only
                                           Cpu{"Nehalem", "sse42"},   // SSE4.2, no AVX
                                           Cpu{"Haswell", "haswell"}  // AVX2, FMA, F16C
                                           ),
                         [](const auto& i) { return std::string(i.param.modulo); });

TEST_F(Procesadores, SinModuloQueSirvaEsModeloYNadaDeOtraCarpeta) {
  // No module beside the program: the build folder with every module as the current folder
  // and the library's own override variable pointing at one change nothing.
  const auto sin = carpeta("sin-modulos", {});
  const auto [mod, respuesta] =
      correr(sin / "voz_cli", "GGML_BACKEND_PATH='" + (construccion / modulo("x64")).string() + "'", construccion);
  EXPECT_EQ(mod, "ninguno");
  EXPECT_EQ(respuesta, "modelo");

  // Damaged modules of the higher levels are passed over for the next one that loads.
  const auto danados = carpeta("danados", {"x64"});
  for (const auto& n : niveles)
    if (n != "x64") std::ofstream(danados / modulo(n)) << "no es una biblioteca";
  const auto [mod2, respuesta2] = correr(danados / "voz_cli");
  EXPECT_EQ(mod2, "x64");
  EXPECT_EQ(respuesta2, hola);
}

TEST_F(Procesadores, LaInstalacionLlevaTodoEnUnaCarpeta) {
  const fs::path prefijo = tmp_.ruta() / "prefijo";
  int estado = 0;
  const auto s = salida_de(
      "cmake --install '" + construccion.string() + "' --component skiro --prefix '" + prefijo.string() + "' 2>&1",
      estado);
  ASSERT_EQ(estado, 0) << s;
  const fs::path lib = prefijo / "lib" / "skiro-nusta";
  std::vector<std::string> esperado = {"skiro-nusta"};
  for (const auto& b : bibliotecas) esperado.push_back(b);
  for (const auto& n : niveles) esperado.push_back(modulo(n));
  for (const auto& f : esperado) EXPECT_TRUE(fs::exists(lib / f)) << f;
  EXPECT_EQ(fs::canonical(prefijo / "bin" / "skiro-nusta"), fs::canonical(lib / "skiro-nusta"));
  // The transcription runs from there with what was installed.
  fs::copy_file(SKIRO_VOZ_CLI, lib / "voz_cli");
  const auto [mod, respuesta] = correr(lib / "voz_cli");
  EXPECT_NE(mod, "ninguno");
  EXPECT_EQ(respuesta, hola);
}

}  // namespace
