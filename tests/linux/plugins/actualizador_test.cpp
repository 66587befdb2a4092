// The updater against a loopback HTTPS server (certificate made at start) with releases signed
// by minisign keys made now.
#include <gtest/gtest.h>

#include <thread>

#include "servidor_prueba.hpp"
#include "shell/plugins/actualizador.hpp"
#include "shell/plugins/plugins.hpp"
#include "tests/plugins/apoyo.hpp"

using namespace apoyo;
namespace act = skiro::shell::actualizador;
using namespace std::chrono_literals;

namespace {

// Each test gets its own folder, server and installer, while the key pairs are made once for the
// suite. A test calls publicar() to write the manifest, then reads it either through act::buscar()
// with config or through the plug-in by way of llamar(), and last looks at the marker, the cache
// and terminado.
class Actualizador : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    claves = new ParDeClaves;
    otras = new ParDeClaves;
  }
  static void TearDownTestSuite() {
    delete claves;
    delete otras;
  }

  void SetUp() override {
    fs::create_directories(carpeta.ruta() / "servidor");
    servidor = std::make_unique<skiro::prueba::ServidorHttps>(carpeta.ruta() / "servidor");
    cache = carpeta.ruta() / "cache";
    // Puts the XDG cache directory inside this test's folder; it is the tree that sin_restos()
    // walks afterwards.
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    marca = carpeta.ruta() / "marca";
    instalador = carpeta.ruta() / "instalador.sh";
    // Copies itself to the marker, so the test sees exactly which bytes ran; padded so the
    // download comes in several pieces.
    escribir(instalador, "#!/bin/sh\ncat \"$0\" > '" + marca.string() + ".tmp' && mv '" + marca.string() + ".tmp' '" +
                             marca.string() + "'\nexit 0\n# " + std::string(300000, 'r') + "\n");
    // The endpoint names latest.json, which does not exist until publicar() writes it and which a
    // test may rewrite between checks. The last field, 0.1.3, is the running version that the
    // manifests are compared with.
    config = {servidor->url("/latest.json?archivo=" + (carpeta.ruta() / "latest.json").string()), claves->publica_b64(),
              "0.1.3"};
    // crear_plugin() takes no configuration, so the plug-in tests get the endpoint and key from
    // the environment, while the tests of buscar() pass config themselves.
    setenv("SKIRO_PRUEBAS_ENDPOINT_ACTUALIZACION", config.endpoint.c_str(), 1);
    setenv("SKIRO_PRUEBAS_CLAVE_ACTUALIZACION", config.clave_publica.c_str(), 1);
  }

  // Publishes a manifest for `version` whose installer is `servido` (by default the signed file).
  void publicar(const std::string& version, const std::string& firma, const std::string& consulta = "",
                std::optional<fs::path> servido = std::nullopt) {
    // `consulta` is added to the Linux installer's URL alone, so a status or pause asked for there
    // affects the download and leaves the check working. The Windows entry has a different URL,
    // which shows up if the wrong platform is picked.
    json m = {{"version", version},
              {"notes", "Novedades"},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms",
               {{"linux-x86_64",
                 {{"url", servidor->url("/instalador?archivo=" + servido.value_or(instalador).string() + consulta)},
                  {"signature", firma}}},
                {"windows-x86_64", {{"url", servidor->url("/setup.exe")}, {"signature", firma}}}}}};
    escribir(carpeta.ruta() / "latest.json", m.dump());
  }

  // Sends one command and waits up to 30 s for its reply, returning the body. A Terminado thrown
  // out of manejar() stands for the process ending: its code is kept in `terminado`, which is not
  // cleared here, so a test making several calls resets it first. `estado` receives 0 when no
  // status came.
  json llamar(Plugin& p, Servicios& s, const std::string& comando, json args, std::shared_ptr<Canales> canales,
              int* estado = nullptr) {
    auto r = std::make_shared<Respondido>();
    auto l = llamada("plugin:updater|" + comando, std::move(args), r, canales);
    try {
      EXPECT_TRUE(p.manejar(comando, l, s));
    } catch (const Terminado& t) {
      terminado = t.codigo;
    }
    EXPECT_TRUE(r->esperar(30s));
    if (estado) *estado = r->estado.value_or(0);
    return r->cuerpo;
  }

  // True when the cache holds no regular file at any depth; a missing cache passes, and so do
  // directories left empty.
  bool sin_restos() const {
    if (!fs::exists(cache)) return true;
    for (auto& e : fs::recursive_directory_iterator(cache))
      if (e.is_regular_file()) return false;
    return true;
  }

  static ParDeClaves* claves;
  // A second pair whose public key is never put in config, so a correct signature made with it
  // must still be refused.
  static ParDeClaves* otras;
  CarpetaTemporal carpeta;
  std::unique_ptr<skiro::prueba::ServidorHttps> servidor;
  fs::path cache, marca, instalador;
  act::Configuracion config;
  // Empty until a Terminado is caught, which keeps "ended with code 0" apart from "did not end".
  std::optional<int> terminado;
};
ParDeClaves* Actualizador::claves = nullptr;
ParDeClaves* Actualizador::otras = nullptr;

TEST_F(Actualizador, SoloUnaVersionMayorEsActualizacion) {
  auto firma = claves->firmar(instalador);
  // None of these is above 0.1.3: equal, lower, a pre-release (which sorts before its release) and
  // build metadata (which does not count in the ordering). The outer result holds failures, the
  // inner optional says whether there is an update, so here the first is set and the second empty.
  for (auto v : {"0.1.3", "0.1.2", "0.1.3-rc.1", "0.1.3+otra"}) {
    publicar(v, firma);
    auto r = act::buscar(5s, config);
    ASSERT_TRUE(r.has_value()) << v << ": " << r.error();
    EXPECT_FALSE(r->has_value()) << v;
  }
  // Compared as text, 0.1.10 would sort before 0.1.3 because '1' < '3'; compared by number, 10 > 3
  // makes it an update.
  publicar("0.1.10", firma);
  auto r = act::buscar(5s, config);
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->version, "0.1.10");
  EXPECT_EQ((*r)->notas, "Novedades");
  EXPECT_EQ((*r)->firma, firma);
  EXPECT_TRUE((*r)->url.starts_with(servidor->url("/instalador")));
}

TEST_F(Actualizador, CadaFalloDeLaComprobacionDaElTextoDelManifiesto) {
  publicar("0.2.0", claves->firmar(instalador));
  // Copies config and changes the endpoint alone, so a failing case cannot be blamed on the key or
  // the version.
  auto con = [&](std::string endpoint) {
    auto c = config;
    c.endpoint = std::move(endpoint);
    return c;
  };
  auto malo = carpeta.ruta() / "malo.json";
  // The Linux entry has a URL but no signature, which is enough to make the whole manifest
  // unusable.
  escribir(malo, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x/y"}}})");
  auto ruta = (carpeta.ruta() / "latest.json").string();
  struct Caso {
    const char* nombre;
    act::Configuracion c;
  };
  // latest.json itself is valid, so the cases that serve it fail because of its size, status or
  // redirect and not its content.
  std::vector<Caso> casos = {
      {"manifiesto incompleto", con(servidor->url("/l.json?archivo=" + malo.string()))},
      {"manifiesto enorme", con(servidor->url("/l.json?archivo=" + ruta + "&extra=2000000"))},
      {"estado 404", con(servidor->url("/l.json?archivo=" + ruta + "&estado=404"))},
      {"redirección a http", con(servidor->url("/l.json?archivo=" + ruta + "&redir=1&redir_esquema=http"))},
      {"endpoint http", con("http://127.0.0.1:" + std::to_string(servidor->puerto()) + "/l.json")},
      {"servidor caído", con("https://127.0.0.1:1/latest.json")},
  };
  for (auto& c : casos) {
    auto r = act::buscar(5s, c.c);
    ASSERT_FALSE(r.has_value()) << c.nombre;
    EXPECT_EQ(r.error(), "Could not fetch a valid release JSON from the remote") << c.nombre;
  }
  // A redirect that stays on HTTPS is followed.
  auto r = act::buscar(5s, con(servidor->url("/l.json?archivo=" + ruta + "&redir=2")));
  ASSERT_TRUE(r.has_value() && r->has_value());
}

TEST_F(Actualizador, UnServidorQueSeDetieneNoRetieneLaComprobacion) {
  publicar("0.2.0", claves->firmar(instalador));
  auto c = config;
  c.endpoint = servidor->url("/l.json?archivo=" + (carpeta.ruta() / "latest.json").string() + "&pausa=10&espera=20");
  auto inicio = std::chrono::steady_clock::now();
  auto r = act::buscar(1500ms, c);
  auto duro = std::chrono::steady_clock::now() - inicio;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), act::error_manifiesto);
  // The lower bound, just under the 1500 ms limit, shows that the wait ended by timeout and not by
  // an early error; the upper one leaves room for a slow machine.
  EXPECT_GE(duro, 1400ms);
  EXPECT_LT(duro, 6s);
}

TEST_F(Actualizador, InstalaSoloLoVerificadoYTerminaConCero) {
  // Runs once with the prehashed signature and once with the legacy form, whose trusted comment is
  // written out here with the version and platform.
  for (bool legado : {false, true}) {
    // A marker left by the first round would satisfy the wait below before the second installer
    // had run.
    fs::remove(marca);
    publicar("0.2.0", legado ? claves->firmar(instalador, true, "skiro-nusta 0.2.0 linux-x86_64")
                             : claves->firmar_version(instalador, "0.2.0"));
    ServiciosPrueba s;
    auto p = act::crear_plugin();
    auto canales = std::make_shared<Canales>();
    auto desc = llamar(*p, s, "check", {{"timeout", 5000}}, canales);
    ASSERT_TRUE(desc.is_object()) << desc;
    EXPECT_EQ(desc["version"], "0.2.0");
    EXPECT_EQ(desc["currentVersion"], "0.1.3");
    // The first round leaves 0 here, which would let the second pass without ending the process.
    terminado.reset();
    int estado = 0;
    // The rid returned by the check identifies the release to install, and the progress events go
    // to channel 3.
    llamar(*p, s, "download_and_install", {{"rid", desc["rid"]}, {"onEvent", {{"__canal", 3}}}}, canales, &estado);
    ASSERT_EQ(terminado, 0) << "legado=" << legado;

    // Started → Progress… → Finished, the pieces adding up to the length.
    auto ev = canales->de(3);
    ASSERT_GE(ev.size(), 3u);
    auto largo = fs::file_size(instalador);
    EXPECT_EQ(ev.front(), json({{"data", {{"contentLength", largo}}}, {"event", "Started"}}));
    EXPECT_EQ(ev.back(), json({{"event", "Finished"}}));
    std::uint64_t suma = 0;
    // Skips the first and last events, Started and Finished: with five events it reads indexes 1
    // to 3.
    for (std::size_t i = 1; i + 1 < ev.size(); ++i) {
      ASSERT_EQ(ev[i]["event"], "Progress");
      suma += ev[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(suma, largo);
    // More than three events means at least two Progress pieces, which is what the installer's
    // 300000 bytes of padding are for.
    EXPECT_GT(ev.size(), 3u);

    // The installer started detached and ran exactly the verified bytes.
    auto fin = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(marca) && std::chrono::steady_clock::now() < fin) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(marca));
    // The script writes to a .tmp name and then renames it, so a marker that exists is already
    // complete and can be compared byte for byte.
    EXPECT_EQ(leer(marca), leer(instalador));
  }
}

TEST_F(Actualizador, NadaSinFirmaValidaSeInstalaNiCorre) {
  auto firma = claves->firmar_version(instalador, "0.2.0");
  auto alterado = carpeta.ruta() / "alterado.sh";
  std::string bytes = leer(instalador);
  // The fifth byte from the end lies in the padding, a shell comment, so 'r' becomes 's' with the
  // length unchanged and the script still able to run. If it were started, the marker would show
  // it.
  bytes[bytes.size() - 5] = 's';
  escribir(alterado, bytes);
  // Read before the cases below sign the same installer again.
  auto texto = leer(fs::path(instalador.string() + ".minisig"));
  // The + 1 steps over the newline, so `linea` is where the trusted comment line begins. That line
  // is replaced and the rest kept, including the global signature, which covers the trusted
  // comment and so no longer matches.
  auto linea = texto.find("\ntrusted comment: ") + 1;
  auto comentario_editado =
      a_base64(texto.substr(0, linea) + "trusted comment: otro\n" + texto.substr(texto.find('\n', linea) + 1));

  struct Caso {
    const char* nombre;
    std::string firma;
    std::optional<fs::path> servido;
  };
  std::vector<Caso> casos = {
      {"otra clave", otras->firmar_version(instalador, "0.2.0"), std::nullopt},
      // Genuine signatures of this key, for what the manifest does not announce: an old
      // release offered as 0.2.0, a newer one's, another platform's, and none named.
      {"versión vieja anunciada como nueva", claves->firmar_version(instalador, "0.0.9"), std::nullopt},
      {"otra versión", claves->firmar_version(instalador, "0.2.1"), std::nullopt},
      {"otra plataforma", claves->firmar_version(instalador, "0.2.0", "windows-x86_64"), std::nullopt},
      {"sin versión ni plataforma", claves->firmar(instalador), std::nullopt},
      {"comentario con algo más", claves->firmar(instalador, false, "skiro-nusta 0.2.0 linux-x86_64 x"), std::nullopt},
      {"un byte cambiado", firma, alterado},
      {"comentario editado", comentario_editado, std::nullopt},
      {"firma mal formada", "bm8gZXMgdW5hIGZpcm1h", std::nullopt},
  };
  // The check succeeds in every case, since it reads the manifest without judging the signature;
  // the refusal has to come from the download, as a 400 with nothing left in the cache.
  for (auto& c : casos) {
    publicar("0.2.0", c.firma, "", c.servido);
    ServiciosPrueba s;
    auto p = act::crear_plugin();
    auto canales = std::make_shared<Canales>();
    auto desc = llamar(*p, s, "check", {{"timeout", 5000}}, canales);
    ASSERT_TRUE(desc.is_object()) << c.nombre;
    terminado.reset();
    int estado = 0;
    auto error =
        llamar(*p, s, "download_and_install", {{"rid", desc["rid"]}, {"onEvent", {{"__canal", 1}}}}, canales, &estado);
    EXPECT_EQ(estado, 400) << c.nombre;
    // Compares the start alone, so more detail may follow the fixed text.
    EXPECT_TRUE(error.get<std::string>().starts_with(act::error_firma)) << c.nombre << ": " << error;
    EXPECT_FALSE(terminado) << c.nombre;
    EXPECT_TRUE(sin_restos()) << c.nombre;
  }
  // Gives an installer started by mistake time to write its marker. One look after the loop covers
  // all the cases, because none of them removes the marker.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(marca));
}

TEST_F(Actualizador, DescargaFallidaDaSuEstado) {
  // The 404 is attached to the installer's URL, so the check still finds the release and the
  // download is what fails.
  publicar("0.2.0", claves->firmar_version(instalador, "0.2.0"), "&estado=404");
  ServiciosPrueba s;
  auto p = act::crear_plugin();
  auto canales = std::make_shared<Canales>();
  auto desc = llamar(*p, s, "check", json::object(), canales);
  int estado = 0;
  auto error =
      llamar(*p, s, "download_and_install", {{"rid", desc["rid"]}, {"onEvent", {{"__canal", 1}}}}, canales, &estado);
  EXPECT_EQ(error, "Download request failed with status: 404");
  // Not even Started is sent when the server answers with an error status.
  EXPECT_TRUE(canales->de(1).empty());
  EXPECT_FALSE(terminado);
  EXPECT_TRUE(sin_restos());
}

TEST_F(Actualizador, EntradaInvalidaSeRechaza) {
  publicar("0.2.0", claves->firmar_version(instalador, "0.2.0"), "&pausa=1000&espera=3");
  ServiciosPrueba s{4, 16};
  auto p = act::crear_plugin();
  auto canales = std::make_shared<Canales>();
  struct Caso {
    const char* comando;
    json args;
  };
  // These run before a check has succeeded, so rid 99 names no release; the others have a wrong
  // type, a negative timeout or no channel.
  std::vector<Caso> casos = {
      {"check", {{"timeout", "5000"}}},
      {"check", {{"timeout", -1}}},
      {"check", json::array()},
      {"download_and_install", {{"rid", 99}, {"onEvent", {{"__canal", 1}}}}},
      {"download_and_install", {{"rid", "1"}, {"onEvent", {{"__canal", 1}}}}},
      {"download_and_install", {{"rid", 1}}},
  };
  for (auto& c : casos) {
    int estado = 0;
    llamar(*p, s, c.comando, c.args, canales, &estado);
    EXPECT_EQ(estado, 400) << c.comando << " " << c.args;
  }
  // A second installation while one runs is refused; the first goes on (and fails at the cut).
  auto desc = llamar(*p, s, "check", {{"timeout", 5000}}, canales);
  ASSERT_TRUE(desc.is_object());
  // Calls manejar() directly because llamar() would wait for the reply, and the first installation
  // has to be still running when the second is asked for.
  auto r1 = std::make_shared<Respondido>();
  auto l1 = llamada("plugin:updater|download_and_install", {{"rid", desc["rid"]}, {"onEvent", {{"__canal", 1}}}}, r1,
                    canales);
  p->manejar("download_and_install", l1, s);
  int estado = 0;
  auto error =
      llamar(*p, s, "download_and_install", {{"rid", desc["rid"]}, {"onEvent", {{"__canal", 2}}}}, canales, &estado);
  EXPECT_EQ(error, "actualizacion_en_curso");
  ASSERT_TRUE(r1->esperar(20s));
  EXPECT_EQ(r1->estado, 400);
  EXPECT_FALSE(fs::exists(marca));
  EXPECT_TRUE(sin_restos());
  // A command the plug-in does not have returns false.
  EXPECT_FALSE(p->manejar("install", l1, s));
}

// Fixes both the number and the order of the plug-ins, so adding or moving one means changing this
// test.
TEST(Plugins, EnElOrdenDelShell) {
  auto p = skiro::shell::crear_plugins();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0]->nombre(), "updater");
  EXPECT_EQ(p[1]->nombre(), "process");
  EXPECT_EQ(p[2]->nombre(), "notification");
}

}  // namespace
