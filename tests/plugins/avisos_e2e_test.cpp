// The notification plug-in in the real program: the page's Notification interface, the
// notification on a fake server, and its click back on the page's listener.
#include <gtest/gtest.h>

#include "bus_falso.hpp"

using namespace apoyo;
using namespace std::chrono_literals;

namespace {

// The first line of the program's output that starts with `prefijo`, without it.
std::optional<json> linea(const fs::path& salida, std::string_view prefijo) {
  // The output file is read again from its start on each call, so a poll with linea sees whatever
  // the program has written since the last one.
  std::stringstream s(leer(salida));
  for (std::string l; std::getline(s, l);) {
    auto p = l.find(prefijo);
    // Parsing runs with exceptions off: text that is not JSON gives a discarded value rather than
    // a throw, and nullopt is left to mean that no line held the prefix.
    if (p != std::string::npos) return json::parse(l.substr(p + prefijo.size()), nullptr, false);
  }
  return std::nullopt;
}

TEST(AvisosPrograma, NotificacionYClicPasanPorLaPagina) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/entorno-grafico.sh)";
  BusFalso bus;
  ASSERT_TRUE(bus.arrancar_servidor([&] { return bus.recibidas().empty(); }));
  Carpeta c;
  auto salida = c.ruta / "salida";
  int fd = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t programa = lanzar({SKIRO_BINARIO},
                          {"XDG_DATA_HOME=" + (c.ruta / "datos").string(), "SKIRO_PRUEBA_CONSOLA=1",
                           "SKIRO_PRUEBA_PAGINA=prueba/avisos.html", "DBUS_SESSION_BUS_ADDRESS=" + bus.direccion(),
                           "NO_AT_BRIDGE=1"},
                          fd);
  ::close(fd);
  // A failed ASSERT returns from the test at once, so the stop sits in a destructor. Being
  // declared after the bus and the folder, it runs before theirs, and the program is gone before
  // what it uses.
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

  // The page's result line and the server's record travel separately, so the notification is
  // waited for as well.
  ASSERT_TRUE(hasta([&] { return bus.recibidas().size() == 1; }, 10s));
  auto n = bus.recibidas()[0];
  EXPECT_EQ(std::get<0>(n), "Skiro Nusta");
  EXPECT_EQ(std::get<1>(n), "Avisos");

  // The id is the server's own: the one notification received so far has number 1.
  ASSERT_TRUE(bus.clic(1));
  ASSERT_TRUE(hasta([&] { return linea(salida, "CLIC ").has_value(); }, 10s)) << leer(salida);
  EXPECT_EQ((*linea(salida, "CLIC "))["extra"], json({{"threadId", "h-9"}}));
}

}  // namespace
