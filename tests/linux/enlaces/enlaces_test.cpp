#include "enlaces/enlaces.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/comun/carpeta_temporal.hpp"

namespace {

namespace fs = std::filesystem;
using skiro::json;
using skiro::resultado;

constexpr std::string_view kHosts[] = {"skiro.example", "api.skiro.example", "docs.example"};

struct LanzadorEspia : skiro::plataforma::Lanzador {
  std::vector<std::vector<std::string>> argvs;
  std::string programa;
  bool inicia = true;
  bool lanzar(const std::string& p, const std::vector<std::string>& argv, std::function<void()> fin) override {
    programa = p;
    argvs.push_back(argv);
    if (inicia) fin();
    return inicia;
  }
};

resultado<json> abrir(std::string_view enlace, skiro::plataforma::Lanzador& l) {
  std::optional<resultado<json>> r;
  skiro::abrir_enlace(enlace, kHosts, l, [&](resultado<json> v) { r = std::move(v); });
  EXPECT_TRUE(r.has_value());
  return r.value_or(std::unexpected(std::string("sin respuesta")));
}

TEST(AbrirEnlace, EnlacesRechazados) {
  using namespace std::string_literals;
  const std::vector<std::string> rechazados = {
      "http://skiro.example/",
      "HTTPS://skiro.example/",
      "https:/",
      "https://",
      "https://skiro.example:443/",
      "https://u@skiro.example/",
      "https://SKIRO.example/",
      "https://skiro.example./",
      "https://xskiro.example/",
      "https://skiro.example/a\nb",
      "https://skiro.example/a\tb",
      "https://skiro.example/a\x7f"
      "b",
      "https://skiro.example/a\xC2\x85"
      "b",
      "https://skiro.example/\xC2\x80",
      "https://skiro.example/\xC2\x9F",
      "https://skiro.example/a\0b"s,
      "https://skiro.example\r/",
      "https:///skiro.example",
      "https://?x",
      " https://skiro.example/",
      "https://skiro.example@evil.example/",
      "https://skiro.example/a\x1f"
      "b",
      "https://skiro.example/\x01",
  };
  for (const auto& e : rechazados) {
    LanzadorEspia l;
    auto r = abrir(e, l);
    ASSERT_FALSE(r.has_value()) << e;
    EXPECT_EQ(r.error(), "enlace_no_permitido") << e;
    EXPECT_TRUE(l.argvs.empty()) << e;
  }
}

TEST(AbrirEnlace, EnlacesAceptadosPasanEnteros) {
  const std::vector<std::string> aceptados = {
      "https://skiro.example/a b", "https://skiro.example/ ", "https://skiro.example/\xC2\xA0",
      "https://skiro.example?x",   "https://skiro.example#f", "https://docs.example/d/1/edit?usp=sharing",
      "https://api.skiro.example",
  };
  for (const auto& e : aceptados) {
    LanzadorEspia l;
    auto r = abrir(e, l);
    ASSERT_TRUE(r.has_value()) << e;
    EXPECT_EQ(*r, json(nullptr));
    EXPECT_EQ(l.programa, "/usr/bin/xdg-open");
    ASSERT_EQ(l.argvs.size(), 1u);
    EXPECT_EQ(l.argvs[0], (std::vector<std::string>{"xdg-open", e}));  // the link whole, last
  }
}

// The local profile's own loopback origins: exactly those, with the same control rule;
// without them (every other profile) the Part's https-only rule stands.
TEST(AbrirEnlace, OrigenesLocales) {
  constexpr std::string_view origenes[] = {"http://127.0.0.1:54324", "http://127.0.0.1:54321"};
  struct Caso {
    std::string enlace;
    bool con_origenes, abre;
  };
  const std::vector<Caso> casos = {
      {"http://127.0.0.1:54324/downloads/apps/linux/skiro_nusta/latest", true, true},
      {"http://127.0.0.1:54321", true, true},
      {"http://127.0.0.1:54321?x#y", true, true},
      {"http://127.0.0.1:54324/downloads/apps/linux/skiro_nusta/latest", false, false},
      {"http://127.0.0.1:543240/x", true, false},
      {"http://127.0.0.1:5432/x", true, false},
      {"http://127.0.0.1:54324@evil.example/", true, false},
      {"http://127.0.0.1:54324.evil.example/", true, false},
      {"http://127.0.0.1:54325/", true, false},
      {"http://127.0.0.1/", true, false},
      {"http://localhost:54324/", true, false},
      {"http://127.0.0.1:54324/a\nb", true, false},
      {"http://127.0.0.1:54324/a\xC2\x85", true, false},
      {"https://skiro.example/x", true, true},
  };
  for (const auto& c : casos) {
    LanzadorEspia l;
    std::optional<resultado<json>> r;
    skiro::abrir_enlace(
        c.enlace, kHosts, l, [&](resultado<json> v) { r = std::move(v); }, skiro::plataforma::abridor_enlaces(),
        c.con_origenes ? std::span<const std::string_view>(origenes) : std::span<const std::string_view>());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->has_value(), c.abre) << c.enlace << (c.con_origenes ? " (con orígenes)" : "");
    EXPECT_EQ(l.argvs.size(), c.abre ? 1u : 0u) << c.enlace;
  }
}

TEST(AbrirEnlace, SinLanzarNoSePudoAbrir) {
  LanzadorEspia l;
  l.inicia = false;
  auto r = abrir("https://skiro.example/", l);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "no_se_pudo_abrir");
}

class Sonda : public ::testing::Test {
 protected:
  prueba_comun::CarpetaTemporal tmp_;
  const fs::path& dir_ = tmp_.ruta();
};

TEST_F(Sonda, CarpetaEscribibleDejaLaCarpetaLimpia) {
  EXPECT_TRUE(skiro::copia_reemplazable(dir_ / "skiro-nusta", 4242));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Sonda, SondaExistenteNoSeToca) {
  auto sonda = dir_ / ".tolvek-update-probe-4242";
  std::ofstream(sonda) << "X";
  EXPECT_FALSE(skiro::copia_reemplazable(dir_ / "skiro-nusta", 4242));
  std::ifstream f(sonda);
  std::string contenido((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(contenido, "X");
  // Another process id has its own name.
  EXPECT_TRUE(skiro::copia_reemplazable(dir_ / "skiro-nusta", 4243));
}

TEST_F(Sonda, CasosFalsos) {
  // Creating files under /proc/self fails even for root.
  EXPECT_FALSE(skiro::copia_reemplazable(fs::path("/proc/self/skiro-nusta"), 4242));
  EXPECT_FALSE(skiro::copia_reemplazable(std::nullopt, 4242));
  EXPECT_FALSE(skiro::copia_reemplazable(fs::path("skiro-nusta"), 4242));  // no folder
  // Decided on the path alone: nothing is created even in a writable folder.
  auto trasladada = dir_ / "AppTranslocation";
  fs::create_directories(trasladada);
  EXPECT_FALSE(skiro::copia_reemplazable(trasladada / "skiro-nusta", 4242));
  EXPECT_TRUE(fs::is_empty(trasladada));
  // A link in place of the probe is not followed.
  fs::create_symlink(dir_ / "destino", dir_ / ".tolvek-update-probe-7");
  EXPECT_FALSE(skiro::copia_reemplazable(dir_ / "skiro-nusta", 7));
  EXPECT_FALSE(fs::exists(dir_ / "destino"));
}

TEST(SondaProceso, ElProcesoActual) {
  // The test binary lives in the build folder, which is writable here.
  EXPECT_TRUE(skiro::copia_reemplazable());
}

}  // namespace
