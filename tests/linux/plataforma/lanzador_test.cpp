// The Linux launcher behind a link: the reply comes from GLib's main loop once the child has
// ended, whatever its exit code.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "enlaces/enlaces.hpp"
#include "tests/comun/carpeta_temporal.hpp"

namespace {

namespace fs = std::filesystem;
using skiro::json;
using skiro::resultado;

constexpr std::string_view kHosts[] = {"skiro.example"};

// Turns the callback reply into a return value: the lambda fills the local r by reference while
// the main loop turns, and a run without a reply fails the test and yields "sin respuesta".
resultado<json> con_lanzador_real(const std::string& programa) {
  std::optional<resultado<json>> r;
  skiro::abrir_enlace(
      "https://skiro.example/x", kHosts, skiro::plataforma::lanzador_sistema(),
      [&](resultado<json> v) { r = std::move(v); }, skiro::plataforma::AbridorEnlaces{programa, {"xdg-open"}});
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!r && std::chrono::steady_clock::now() < limite) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(r.has_value());
  return r.value_or(std::unexpected(std::string("sin respuesta")));
}

TEST(AbrirEnlace, LanzadorRealEsperaAlHijoSinMirarSuCodigo) {
  const prueba_comun::CarpetaTemporal dir;
  auto guion = dir / "abre.sh";
  auto log = dir / "log";
  // The stream is a temporary, so the script is flushed and closed before it is run. The sleep
  // keeps the child alive after launch, so the log holds its line at 44 only if the reply waited;
  // exit 3 must still count as success.
  std::ofstream(guion) << "#!/bin/sh\nsleep 0.2\nprintf '%s|%s' \"$0\" \"$1\" > " << log.string() << "\nexit 3\n";
  fs::permissions(guion, fs::perms::owner_all);
  auto r = con_lanzador_real(guion.string());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, json(nullptr));
  std::ifstream f(log);
  std::string visto((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(visto, guion.string() + "|https://skiro.example/x");

  // A program that cannot be started gives an error, unlike one that ran and exited with 3.
  auto falta = con_lanzador_real((dir / "no-existe").string());
  ASSERT_FALSE(falta.has_value());
  EXPECT_EQ(falta.error(), "no_se_pudo_abrir");
}

}  // namespace
