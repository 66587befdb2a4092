/*
 * Runs ejecutar_paso from start to finish with scripted answers in place of the updater, the
 * screen, the pauses and the installation id, but on a real temporary folder. A test fills in an
 * Escenario, calls correr, then checks the returned json or error, the files left behind and the
 * counters. The scenario's callbacks and the fake updater write to the same Registro, which shows
 * what was asked for and in what order. The last tests call correr_prueba and id_instalacion
 * directly, for the exit code and result file and for fixed fingerprints.
 */
#include "prueba/paso.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "comun.hpp"
#include "prueba/corrida.hpp"

namespace {

using namespace prueba_comun;
using skiro::json;
using skiro::resultado;
using namespace skiro::prueba;

constexpr const char* kCanal = "https://127.0.0.1:47443/downloads/apps/win/skiro_nusta/latest.json";
// 64 characters is the length the preferences check accepts; 63 and 65 are refused further down.
const std::string kId(64, 'f');

// Records what the step asked of the updater; at install time it notes whether the
// "actualizar-inicio" record was already there.
struct Registro {
  int busquedas = 0;
  int instalaciones = 0;
  // Stays false when instalar never runs, so it is only meaningful next to a check of
  // instalaciones.
  bool inicio_antes_de_instalar = false;
  std::chrono::milliseconds limite{0};
};

// The step receives this object through a unique_ptr and may destroy it before the test looks, so
// the counts live in a Registro held by reference. That Registro must outlive the updater.
class ActualizadorFalso : public Actualizador {
 public:
  ActualizadorFalso(resultado<std::optional<Actualizacion>> hallazgo, hecho instalacion, Registro& reg,
                    fs::path carpeta)
      : hallazgo_(std::move(hallazgo)), instalacion_(std::move(instalacion)), reg_(reg), carpeta_(std::move(carpeta)) {}
  resultado<std::optional<Actualizacion>> buscar() override {
    ++reg_.busquedas;
    return hallazgo_;
  }
  hecho instalar(const Actualizacion& a) override {
    // Scenarios that offer an update all use this version, so another value here would mean the
    // step passed on something other than what buscar returned.
    EXPECT_EQ(a.version, "0.1.4");
    ++reg_.instalaciones;
    // Looked up during the call because afterwards the file's presence could no longer prove that
    // it was written before the installation began.
    reg_.inicio_antes_de_instalar = existe_entrada(carpeta_ / "resultado-actualizar-inicio.json");
    return instalacion_;
  }

 private:
  resultado<std::optional<Actualizacion>> hallazgo_;
  hecho instalacion_;
  Registro& reg_;
  fs::path carpeta_;
};

// One scripted run of the step against a real temporary folder.
struct Escenario {
  CarpetaTemporal t;
  // The inner braces around kCanal build a one-element array, not a string; the step reads its
  // first element.
  json updater = json{{"endpoints", {kCanal}}, {"pubkey", "x"}};
  // Three outcomes fit here: an error, a search that found nothing (this default, a success
  // holding an empty optional) and a search that found an update.
  resultado<std::optional<Actualizacion>> hallazgo = std::optional<Actualizacion>{};
  hecho instalacion = {};
  std::optional<std::string> error_al_crear;
  std::vector<std::uint8_t> ui_lecturas = {1};  // the last value repeats
  // Serves both as the count of reads and as the position in ui_lecturas, so it must start at 0
  // for the script to play from its beginning.
  int lecturas = 0;
  int pausas = 0;
  Registro reg;

  // Writes the bytes untouched, so a test can plant malformed JSON as well as valid preferences.
  // Call it before correr.
  void preferencias(const std::string& bytes) {
    fs::create_directories(t / "datos");
    escribir(t / "datos" / "preferencias.json", bytes);
  }

  // The callbacks capture this scenario, so the environment must not outlive it. The updater
  // configuration is copied here and has to be set beforehand, while the scripted answers are read
  // when each callback runs.
  EntornoPaso entorno() {
    EntornoPaso e;
    e.version = "0.1.3";
    e.updater = updater;
    e.canal_esperado = kCanal;
    e.crear_actualizador = [this](std::chrono::milliseconds limite) -> resultado<std::unique_ptr<Actualizador>> {
      // Noted before the error return, so the time limit can also be checked when creation fails.
      reg.limite = limite;
      if (error_al_crear) return std::unexpected(*error_al_crear);
      return std::make_unique<ActualizadorFalso>(hallazgo, instalacion, reg, t.ruta());
    };
    e.leer_ui = [this] {
      // Stays on the last value once the script runs out: with {0, 2}, reads 0, 1 and 2 give 0, 2
      // and 2. The list needs at least one value, since size() - 1 wraps around on an empty one.
      const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(lecturas), ui_lecturas.size() - 1);
      ++lecturas;
      return ui_lecturas[i];
    };
    // Counts instead of sleeping, so a wait of 300 rounds finishes at once.
    e.pausa = [this] { ++pausas; };
    // A constant id, whatever the argument, lets the written preferences be compared byte for
    // byte.
    e.id_instalacion = [](const std::string&) { return kId; };
    return e;
  }

  resultado<json> correr(std::string_view paso) {
    auto carpeta = abrir(t.ruta());
    return ejecutar_paso(carpeta, paso, entorno());
  }
};

const json kPreferencias = {{"avisos", "no"}, {"idioma", "es-ES"}, {"instalacion", kId}, {"tema", "dark-default"}};

// A first endpoint that is absent or not a string counts as not configured; a string that differs
// from kCanal in any way, even a final slash or the case of the scheme, counts as wrong. The empty
// folder shows that this check comes before anything creates "datos".
TEST(Paso, CanalSinConfigurarOIncorrectoNoTocaLaCarpeta) {
  struct Caso {
    json updater;
    std::string error;
  };
  const std::vector<Caso> casos = {
      {json(nullptr), "canal_sin_configurar"},
      {json::object(), "canal_sin_configurar"},
      {json{{"endpoints", json::array()}}, "canal_sin_configurar"},
      {json{{"endpoints", {5}}}, "canal_sin_configurar"},
      {json{{"endpoints", "x"}}, "canal_sin_configurar"},
      {json{{"endpoints", {std::string(kCanal) + "/"}}}, "canal_incorrecto"},
      {json{{"endpoints", {"HTTPS://127.0.0.1:47443/downloads/apps/win/skiro_nusta/latest.json"}}}, "canal_incorrecto"},
      {json{{"endpoints", {std::string(kCanal) + "?x=1"}}}, "canal_incorrecto"},
      {json{{"endpoints", {"https://otro/latest.json", kCanal}}}, "canal_incorrecto"},  // only the first counts
  };
  for (const auto& c : casos) {
    Escenario s;
    s.updater = c.updater;
    auto r = s.correr("primer-uso");
    ASSERT_FALSE(r) << c.updater;
    EXPECT_EQ(r.error(), c.error) << c.updater;
    EXPECT_EQ(s.reg.busquedas, 0);
    EXPECT_TRUE(fs::is_empty(s.t.ruta())) << c.updater;
  }
}

TEST(Paso, ErrorDelActualizadorPasaTalCualSinTocarLaCarpeta) {
  for (bool al_crear : {false, true}) {
    Escenario s;
    const std::string texto = "Could not fetch a valid release JSON from the remote";
    if (al_crear) {
      s.error_al_crear = texto;
    } else {
      s.hallazgo = std::unexpected(texto);
    }
    auto r = s.correr("reabrir");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), texto);
    EXPECT_TRUE(fs::is_empty(s.t.ruta()));
    // The recorded limit starts at zero, so this also proves the factory was called, whichever of
    // the two stages failed.
    EXPECT_EQ(s.reg.limite, std::chrono::milliseconds(15000));
  }
}

TEST(Paso, PrimerUsoEnCarpetaNueva) {
  Escenario s;
  auto r = s.correr("primer-uso");
  ASSERT_TRUE(r) << r.error();
  // Compares the whole object, so a key added to or dropped from the result fails here too.
  EXPECT_EQ(*r, (json{{"actualizacion_disponible", nullptr},
                      {"canal", kCanal},
                      {"canal_consultado", true},
                      {"ok", true},
                      {"pantalla", "entrar"},
                      {"preferencias", kPreferencias},
                      {"sin_sesion", true},
                      {"version", "0.1.3"}}));
  EXPECT_EQ(leer(s.t / "datos" / "preferencias.json"),
            R"({"avisos":"no","idioma":"es-ES","instalacion":")" + kId + R"(","tema":"dark-default"})");
  EXPECT_EQ(s.pausas, 0);  // the screen was already reported at the first read
}

// Only null counts as no preferences. Values that look empty, such as false, 0 or {}, mean the
// folder was used, and the file must then keep its exact bytes.
TEST(Paso, PrimerUsoConPreferenciasYaPresentes) {
  struct Caso {
    std::string contenido;
    bool usada;
  };
  for (const auto& c :
       std::vector<Caso>{{"false", true}, {"0", true}, {"\"\"", true}, {"[]", true}, {"{}", true}, {"null", false}}) {
    Escenario s;
    s.preferencias(c.contenido);
    auto r = s.correr("primer-uso");
    if (c.usada) {
      ASSERT_FALSE(r) << c.contenido;
      EXPECT_EQ(r.error(), "carpeta_ya_usada");
      EXPECT_EQ(leer(s.t / "datos" / "preferencias.json"), c.contenido);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ((*r)["ok"], true);
      EXPECT_EQ(json::parse(*leer(s.t / "datos" / "preferencias.json")), kPreferencias);
    }
  }
}

// Bad preferences do not make "reabrir" fail: the step succeeds, returns the file's content as it
// found it and reports the problem through "ok".
TEST(Paso, ReabrirCompruebaLasPreferencias) {
  // Starts from valid preferences and adds or replaces one key, so each case differs in a single
  // respect.
  auto con = [](const char* clave, json valor) {
    json p = kPreferencias;
    p[clave] = std::move(valor);
    return p.dump();
  };
  struct Caso {
    std::string contenido;
    bool ok;
  };
  const std::vector<Caso> casos = {
      {kPreferencias.dump(), true},
      {con("extra", 1), true},
      {con("avisos", "si"), true},
      {con("idioma", "es"), false},
      {con("tema", "light"), false},
      {con("instalacion", std::string(63, 'a')), false},
      {con("instalacion", std::string(65, 'a')), false},
      {con("instalacion", std::string(64, 'z')), true},  // characters are not examined
      {con("instalacion",
           [] {
             // These two bytes are one UTF-8 character, so 32 of them are accepted only because
             // length is counted in bytes. They must form valid UTF-8, as dump throws on anything
             // else.
             std::string s;
             for (int i = 0; i < 32; ++i) s += "\xC3\xA9";
             return s;
           }()),
       true},  // 32 characters, 64 bytes
      {con("instalacion", 64), false},
      {"[1]", false},
      {"null", false},
  };
  for (const auto& c : casos) {
    Escenario s;
    s.preferencias(c.contenido);
    auto r = s.correr("reabrir");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["ok"], c.ok) << c.contenido;
    EXPECT_EQ((*r)["preferencias"], json::parse(c.contenido));
    // Stays true even where "ok" is false, because it follows the screen and not the preferences.
    EXPECT_EQ((*r)["sin_sesion"], true);
  }
}

// A reading of 0 means nothing reported yet, and a pause follows each one: {0, 0, 0, 1} takes 4
// reads and 3 pauses. The wait gives up after 300 reads. Any other value ends it at once, even the
// unknown 7, which is reported like a screen that never came.
TEST(Paso, EsperaDeLaPantalla) {
  struct Caso {
    std::vector<std::uint8_t> ui;
    bool hay_actualizacion;
    std::string pantalla;
    bool pantalla_ok;
    int lecturas;
    int pausas;
  };
  const std::vector<Caso> casos = {
      {{0}, false, "sin_formulario", false, 300, 300}, {{1}, false, "entrar", true, 1, 0},
      {{0, 0, 0, 1}, false, "entrar", true, 4, 3},     {{2}, false, "actualizar", false, 1, 0},
      {{2}, true, "actualizar", true, 1, 0},           {{0, 2}, true, "actualizar", true, 2, 1},
      {{7}, false, "sin_formulario", false, 1, 0},
  };
  for (const auto& c : casos) {
    Escenario s;
    s.preferencias(kPreferencias.dump());
    s.ui_lecturas = c.ui;
    if (c.hay_actualizacion) s.hallazgo = std::optional<Actualizacion>(Actualizacion{"0.1.4", nullptr});
    auto r = s.correr("reabrir");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["pantalla"], c.pantalla);
    // The preferences are valid in every case here, so "ok" depends on the screen alone.
    EXPECT_EQ((*r)["ok"], c.pantalla_ok);
    EXPECT_EQ((*r)["sin_sesion"], c.pantalla_ok);
    EXPECT_EQ((*r)["actualizacion_disponible"], c.hay_actualizacion ? json("0.1.4") : json(nullptr));
    EXPECT_EQ(s.lecturas, c.lecturas);
    EXPECT_EQ(s.pausas, c.pausas);
    EXPECT_EQ(s.reg.instalaciones, 0);  // "reabrir" never installs
  }
}

TEST(Paso, ActualizarInstalaTrasEscribirElInicio) {
  for (bool preferencias_ok : {true, false}) {
    Escenario s;
    // The second round uses preferences that fail the check: the installation still goes ahead and
    // only "ok" changes.
    const json prefs = preferencias_ok ? kPreferencias : json{{"idioma", "es"}};
    s.preferencias(prefs.dump());
    s.hallazgo = std::optional<Actualizacion>(Actualizacion{"0.1.4", nullptr});
    auto r = s.correr("actualizar");
    ASSERT_TRUE(r);  // where the installation comes back, the step completes
    EXPECT_EQ((*r)["ok"], preferencias_ok);
    EXPECT_EQ(s.reg.instalaciones, 1);
    EXPECT_TRUE(s.reg.inicio_antes_de_instalar);
    // The record carries the preferences as found, valid or not, and is compared as exact text, so
    // indentation, key order and the lack of a final newline all count.
    EXPECT_EQ(leer(s.t / "resultado-actualizar-inicio.json"),
              "{\n  \"desde\": \"0.1.3\",\n  \"hacia\": \"0.1.4\",\n  \"preferencias\": " +
                  (preferencias_ok ? std::string("{\n    \"avisos\": \"no\",\n    \"idioma\": \"es-ES\",\n    "
                                                 "\"instalacion\": \"") +
                                         kId + "\",\n    \"tema\": \"dark-default\"\n  }"
                                   : std::string("{\n    \"idioma\": \"es\"\n  }")) +
                  "\n}");
  }
}

TEST(Paso, ActualizarSinPantallaOSinActualizacionNoInstala) {
  struct Caso {
    std::uint8_t ui;
    bool hay_actualizacion;
    json disponible;
  };
  // In the first case an update exists but the screen never reports: the result still names the
  // version, yet nothing is installed. The other two have a screen but no update.
  for (const auto& c : std::vector<Caso>{{0, true, "0.1.4"}, {1, false, nullptr}, {2, false, nullptr}}) {
    Escenario s;
    s.preferencias(kPreferencias.dump());
    s.ui_lecturas = {c.ui};
    if (c.hay_actualizacion) s.hallazgo = std::optional<Actualizacion>(Actualizacion{"0.1.4", nullptr});
    auto r = s.correr("actualizar");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["actualizacion_disponible"], c.disponible);
    EXPECT_EQ(s.reg.instalaciones, 0);
    EXPECT_FALSE(existe_entrada(s.t / "resultado-actualizar-inicio.json"));
  }
}

// The start record is written before the installation and is not removed when that fails, and the
// updater's error text comes back unchanged.
TEST(Paso, FalloDeInstalacionDejaElInicio) {
  Escenario s;
  s.preferencias(kPreferencias.dump());
  s.hallazgo = std::optional<Actualizacion>(Actualizacion{"0.1.4", nullptr});
  s.instalacion = std::unexpected("Download request failed with status: 404");
  auto r = s.correr("actualizar");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Download request failed with status: 404");
  EXPECT_TRUE(existe_entrada(s.t / "resultado-actualizar-inicio.json"));
}

TEST(Paso, InicioNoEscribibleNoDescarga) {
  Escenario s;
  s.preferencias(kPreferencias.dump());
  // A folder occupying the record's path makes the write fail, and the step must stop there
  // without calling instalar.
  fs::create_directory(s.t / "resultado-actualizar-inicio.json");
  s.hallazgo = std::optional<Actualizacion>(Actualizacion{"0.1.4", nullptr});
  auto r = s.correr("actualizar");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "resultado_redirigido");
  EXPECT_EQ(s.reg.instalaciones, 0);
}

TEST(Paso, PasoDesconocidoYErroresDeLectura) {
  {
    Escenario s;
    // Step names are case-sensitive, so the capital letter alone makes this one unknown.
    auto r = s.correr("Reabrir");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "paso_desconocido");
    EXPECT_TRUE(fs::is_directory(s.t / "datos"));  // the first read had already made it
  }
  {
    Escenario s;
    // The closing brace stands where a value is due and is the sixth character, hence column 6 in
    // the error. Only the end of the message is compared.
    s.preferencias("{\"a\":}");
    auto r = s.correr("reabrir");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().ends_with(" at line 1 column 6")) << r.error();
  }
  {
    Escenario s;
    escribir(s.t / "datos", "no es carpeta");
    auto r = s.correr("primer-uso");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "datos_redirigidos");
  }
}

// The run ends with its result file and exit code 1 whatever the step throws; a step
// that only threw would leave the process running with no result at all.
TEST(CorrerPrueba, UnPasoQueLanzaTerminaConResultadoYUno) {
  struct Caso {
    const char* nombre;
    // Replaces one callback in an environment that is already built, leaving the rest of the
    // scenario working.
    std::function<void(EntornoPaso&)> romper;
    std::string error;
  };
  const std::vector<Caso> casos = {
      {"la pantalla", [](EntornoPaso& e) { e.leer_ui = []() -> std::uint8_t { throw std::runtime_error("ui"); }; },
       "ui"},
      {"el actualizador",
       [](EntornoPaso& e) {
         e.crear_actualizador = [](std::chrono::milliseconds) -> resultado<std::unique_ptr<Actualizador>> {
           throw std::bad_alloc();
         };
       },
       "std::bad_alloc"},
      {"algo que no es una excepción", [](EntornoPaso& e) { e.pausa = [] { throw 7; }; }, "fallo_interno"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Escenario s;
    // Keeps the step waiting for the screen. With the default reading of 1 it would never pause,
    // and the case that throws from pausa would not throw.
    s.ui_lecturas = {0};
    EntornoPaso e = s.entorno();
    c.romper(e);
    auto carpeta = abrir(s.t.ruta());
    // Called directly because correr would build a fresh environment and lose the broken callback.
    EXPECT_EQ(correr_prueba(carpeta, "reabrir", e, stderr), 1);
    const auto escrito = leer(s.t / "resultado-reabrir.json");
    ASSERT_TRUE(escrito.has_value());
    EXPECT_EQ(json::parse(*escrito), (json{{"error", c.error}, {"ok", false}}));
  }
}

// The expected values are fixed, so any change in how path, time and process number are combined
// breaks them. In the second call 1,234,567,899 ns make 12,345,678 whole intervals, and the
// remaining 99 ns are dropped.
TEST(IdInstalacion, HuellaDeRutaTiempoYProceso) {
  // The Unix epoch is 116444736000000000 intervals of 100 ns after 1601-01-01.
  EXPECT_EQ(id_instalacion("/t/p", std::chrono::system_clock::time_point{}, 4242),
            "3f46ffea360865e2a6435766750d66f9421a5a5f864f3bd7de949f04d5e3a966");
  // A path byte that is not UTF-8 becomes U+FFFD; nanoseconds count in whole intervals.
  EXPECT_EQ(
      id_instalacion("/t/\xFF", std::chrono::system_clock::time_point{std::chrono::nanoseconds(1'234'567'899)}, 1),
      "4dece091bb518fbcd807b112d3d7e8dd315a13ba5ccc73109bda11e70b2eaeeb");
}

}  // namespace
