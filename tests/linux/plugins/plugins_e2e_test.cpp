// The plug-ins in the real program, driven by fixture pages through the real bridge: the
// notification round trip on a fake server, and a signed update installed to the end.
#include <gtest/gtest.h>

#include "bus_falso.hpp"
#include "servidor_prueba.hpp"

using namespace apoyo;
using namespace std::chrono_literals;

namespace {

// The first line of the program's output that starts with `prefijo`, without it.
std::optional<json> linea(const fs::path& salida, std::string_view prefijo) {
  std::stringstream s(leer(salida));
  for (std::string l; std::getline(s, l);) {
    auto p = l.find(prefijo);
    if (p != std::string::npos) return json::parse(l.substr(p + prefijo.size()), nullptr, false);
  }
  return std::nullopt;
}

TEST(AvisosPrograma, NotificacionYClicPasanPorLaPagina) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/entorno-grafico.sh)";
  BusFalso bus;
  ASSERT_TRUE(bus.arrancar_servidor([&] { return bus.recibidas().empty(); }));
  CarpetaTemporal c;
  auto salida = c.ruta() / "salida";
  int fd = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t programa = lanzar(
      {SKIRO_BINARIO},
      {"XDG_DATA_HOME=" + (c.ruta() / "datos").string(), "SKIRO_PRUEBAS_CONSOLA=1",
       "SKIRO_PRUEBAS_PAGINA=prueba/avisos.html", "DBUS_SESSION_BUS_ADDRESS=" + bus.direccion(), "NO_AT_BRIDGE=1"},
      fd);
  ::close(fd);
  struct Fin {
    pid_t& p;
    ~Fin() { parar(p); }
  } fin{programa};

  ASSERT_TRUE(hasta([&] { return linea(salida, "RESULTADO ").has_value(); }, 40s)) << leer(salida);
  auto r = *linea(salida, "RESULTADO ");
  EXPECT_EQ(r["inicial"], "default");
  EXPECT_EQ(r["concedido"], true);
  EXPECT_EQ(r["pedido"], "granted");
  EXPECT_EQ(r["despues"], "granted");
  EXPECT_EQ(r["oyente"], "number");
  EXPECT_NE(r["quitar"].get<std::string>().find("no permitido"), std::string::npos) << r["quitar"];
  EXPECT_NE(r["camello"].get<std::string>().find("no permitido"), std::string::npos) << r["camello"];

  ASSERT_TRUE(hasta([&] { return bus.recibidas().size() == 1; }, 10s));
  auto n = bus.recibidas()[0];
  EXPECT_EQ(std::get<0>(n), "Skiro Nusta");
  EXPECT_EQ(std::get<1>(n), "Avisos");

  ASSERT_TRUE(bus.clic(1));
  ASSERT_TRUE(hasta([&] { return linea(salida, "CLIC ").has_value(); }, 10s)) << leer(salida);
  EXPECT_EQ((*linea(salida, "CLIC "))["extra"], json({{"threadId", "h-9"}}));
}

// All lines of the program's output that start with `prefijo`.
std::vector<json> lineas(const fs::path& salida, std::string_view prefijo) {
  std::vector<json> r;
  std::stringstream s(leer(salida));
  for (std::string l; std::getline(s, l);) {
    auto p = l.find(prefijo);
    if (p != std::string::npos) r.push_back(json::parse(l.substr(p + prefijo.size()), nullptr, false));
  }
  return r;
}

TEST(ActualizacionPrograma, InstalaLoFirmadoYTerminaConCero) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/entorno-grafico.sh)";
  CarpetaTemporal c;
  fs::create_directories(c.ruta() / "servidor");
  skiro::prueba::ServidorHttps servidor(c.ruta() / "servidor");
  ParDeClaves claves;
  auto marca = c.ruta() / "marca";
  auto instalador = c.ruta() / "instalador";
  escribir(instalador, "#!/bin/sh\ncat \"$0\" > '" + marca.string() + ".tmp' && mv '" + marca.string() + ".tmp' '" +
                           marca.string() + "'\n# " + std::string(200000, 'p') + "\n");
  json manifiesto = {{"version", "0.2.0"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", servidor.url("/instalador?archivo=" + instalador.string())},
                         {"signature", claves.firmar_version(instalador, "0.2.0")}}}}}};
  escribir(c.ruta() / "latest.json", manifiesto.dump());

  auto salida = c.ruta() / "salida";
  int fd = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t programa =
      lanzar({SKIRO_BINARIO},
             {"XDG_DATA_HOME=" + (c.ruta() / "datos").string(), "XDG_CACHE_HOME=" + (c.ruta() / "cache").string(),
              "SKIRO_PRUEBAS_CONSOLA=1", "SKIRO_PRUEBAS_PAGINA=prueba/actualizar.html", "NO_AT_BRIDGE=1",
              "SKIRO_PRUEBAS_CA=" + servidor.ca(),
              "SKIRO_PRUEBAS_ENDPOINT_ACTUALIZACION=" +
                  servidor.url("/latest.json?archivo=" + (c.ruta() / "latest.json").string()),
              "SKIRO_PRUEBAS_CLAVE_ACTUALIZACION=" + claves.publica_b64()},
             fd);
  ::close(fd);

  int estado = -1;
  bool termino = hasta(
      [&] {
        int st = 0;
        if (waitpid(programa, &st, WNOHANG) != programa) return false;
        estado = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
      },
      60s);
  if (!termino) parar(programa);
  ASSERT_TRUE(termino) << leer(salida);
  EXPECT_EQ(estado, 0) << leer(salida);

  auto d = linea(salida, "DESCRIPCION ");
  ASSERT_TRUE(d) << leer(salida);
  EXPECT_EQ((*d)["version"], "0.2.0");
  EXPECT_FALSE(linea(salida, "VOLVIO") || linea(salida, "FALLO ")) << leer(salida);
  // Whatever the page received before the end came in order (the last ones may be cut off by it).
  // The process ends as soon as the installer starts, so on a loaded machine the page may
  // see none of the events of a small download; the unit tests check the full sequence.
  auto ev = lineas(salida, "EVENTO ");
  if (!ev.empty()) {
    EXPECT_EQ(ev[0]["event"], "Started");
    EXPECT_EQ(ev[0]["data"]["contentLength"], fs::file_size(instalador));
  }
  for (std::size_t i = 1; i < ev.size(); ++i) {
    EXPECT_TRUE(ev[i]["event"] == "Progress" || (ev[i]["event"] == "Finished" && i + 1 == ev.size())) << ev[i];
  }

  ASSERT_TRUE(hasta([&] { return fs::exists(marca); }, 10s));
  EXPECT_EQ(leer(marca), leer(instalador));
}

}  // namespace
