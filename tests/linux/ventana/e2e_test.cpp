// The real program on the real transport, under Xvfb, with the fixture page of test builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "programa.hpp"
#include "tests/comun/carpeta_temporal.hpp"

namespace {

namespace fs = std::filesystem;
using namespace prueba_plataforma;
using nlohmann::json;
using std::chrono::seconds;

class E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "datos");
    enlaces_ = dir_ / "enlaces.log";
    auto guion = dir_ / "abrir.sh";
    std::ofstream(guion) << "#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$1\" >> " << enlaces_.string() << "\n";
    fs::permissions(guion, fs::perms::owner_all);
    ASSERT_TRUE(pantalla_.abierta()) << "needs an X server (scripts/entorno-grafico.sh)";
  }

  std::vector<std::string> entorno(const std::string& pagina) {
    return {"XDG_DATA_HOME=" + (dir_ / "datos").string(), "SKIRO_PRUEBAS_CONSOLA=1", "SKIRO_PRUEBAS_PAGINA=" + pagina,
            "SKIRO_PRUEBAS_ENLACES=" + (dir_ / "abrir.sh").string()};
  }

  // Closes the program's window the way the close button does and gives the exit code.
  std::optional<int> cerrar(Programa& p) {
    auto w = pantalla_.ventana_de(p.pid(), seconds(20));
    EXPECT_TRUE(w.has_value());
    if (!w) return std::nullopt;
    pantalla_.cerrar(*w);
    return p.esperar_fin(seconds(20));
  }

  std::string leer_enlaces() {
    std::ifstream f(enlaces_);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  prueba_comun::CarpetaTemporal tmp_;
  const fs::path& dir_ = tmp_.ruta();
  fs::path enlaces_;
  Pantalla pantalla_;
};

TEST_F(E2E, ComandosPropiosPermisosYPolitica) {
  Programa p(SKIRO_BINARIO, entorno("prueba/e2e.html?fase=comandos&enlace=https://127.0.0.1/abierto"));
  auto w = pantalla_.ventana_de(p.pid(), seconds(30));
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(pantalla_.tamano(*w), std::make_pair(1200, 800));
  EXPECT_EQ(pantalla_.titulo(*w), "Skiro Nusta");
  EXPECT_EQ(pantalla_.icono(*w), std::make_pair(32L, 32L));
  auto r = p.resultado();
  ASSERT_TRUE(r.has_value() && r->is_object());
  SCOPED_TRACE(r->dump(1));
  EXPECT_FALSE(r->contains("excepcion"));
  EXPECT_EQ((*r)["puente"], true);
  EXPECT_EQ((*r)["origen"], "tolvek://localhost");
  EXPECT_EQ((*r)["seguro"], true);

  // Every own command reaches its body: a value or the body's error word, never a shell text.
  const auto& propios = (*r)["propios"];
  for (const char* n :
       {"tolvek_cache_leer", "tolvek_cache_guardar", "tolvek_cache_borrar", "tolvek_sesion_leer",
        "tolvek_sesion_guardar", "tolvek_sesion_borrar", "tolvek_modelo_estado", "tolvek_transcribir"}) {
    const auto& x = propios[n];
    ASSERT_TRUE(x.contains("ok")) << n;
    if (x["ok"] == false) {
      ASSERT_TRUE(x["error"].is_string()) << n;
      EXPECT_EQ(x["error"].get<std::string>().find(' '), std::string::npos) << n << ": " << x["error"];
    }
  }
  // Bodies with a known answer here: nothing stored for "u1", and three bytes are no WAV.
  EXPECT_EQ(propios["tolvek_cache_borrar"], (json{{"ok", true}, {"valor", nullptr}}));
  EXPECT_EQ(propios["tolvek_modelo_estado"], (json{{"ok", true}, {"valor", false}}));
  EXPECT_EQ(propios["tolvek_transcribir"]["ok"], false);
  EXPECT_EQ(propios["tolvek_abrir_enlace"], (json{{"ok", true}, {"valor", nullptr}}));
  EXPECT_EQ(propios["tolvek_abrir_enlace_rechazado"], (json{{"ok", false}, {"error", "enlace_no_permitido"}}));
  EXPECT_EQ(propios["tolvek_copia_reemplazable"]["ok"], true);
  EXPECT_TRUE(propios["tolvek_copia_reemplazable"]["valor"].is_boolean());

  auto texto = [&](const char* k) { return (*r)[k].value("error", std::string()); };
  EXPECT_NE(texto("argumento").find("tolvek_abrir_enlace"), std::string::npos);
  EXPECT_NE(texto("argumento").find("url"), std::string::npos);
  EXPECT_NE(texto("argumento").find("number"), std::string::npos);
  EXPECT_EQ(texto("desconocido"), "comando no encontrado: tolvek_no_existe");
  EXPECT_EQ(texto("exit"), "comando no permitido: plugin:process|exit");
  EXPECT_EQ(texto("remove_listener"), "comando no permitido: plugin:notification|remove_listener");
  EXPECT_EQ(texto("registerListener"), "comando no permitido: plugin:notification|registerListener");
  // Allowed: a plug-in answers it, or the shell answers not found when no plug-in has it.
  EXPECT_EQ((*r)["permiso"]["ok"], true);
  EXPECT_EQ(texto("sin_plugin"), "comando no encontrado: plugin:window|title");
  EXPECT_EQ((*r)["sin_clave"]["estado"], 403);
  EXPECT_EQ((*r)["en_linea_bloqueado"], true);
  EXPECT_EQ((*r)["navegacion_rechazada"], true);
  EXPECT_EQ((*r)["fuente_iconos"], true);
  // Under the page's stylesheet a scroll area has a scrollbar of the page's, not the view's
  // overlaid one, whose fade draws the whole area again at each step after every scroll.
  EXPECT_GT(r->value("ancho_barra", 0), 0);

  // The allowed link reached the URL handler as one argument; the keyless call ran nothing.
  EXPECT_EQ(leer_enlaces(), "1 https://127.0.0.1/abierto\n");
  EXPECT_EQ(cerrar(p), 0);
}

TEST_F(E2E, CerrarLaVentanaSaleConCeroYGuardaLaPagina) {
  std::string valor = "v" + std::to_string(std::random_device{}());
  {
    Programa p(SKIRO_BINARIO, entorno("prueba/e2e.html?fase=guardar&valor=" + valor));
    auto r = p.resultado();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)["guardado"], valor);
    EXPECT_EQ(cerrar(p), 0);
  }
  {
    Programa p(SKIRO_BINARIO, entorno("prueba/e2e.html?fase=leer"));
    auto r = p.resultado();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)["leido"], valor);
    EXPECT_EQ(cerrar(p), 0);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "datos" / "com.dorem.skiroNusta" / "webview"));
}

}  // namespace
