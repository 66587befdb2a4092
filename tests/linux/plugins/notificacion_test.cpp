// The notification plug-in against a fake notification server (python3-dbusmock) on a
// private session bus of the test's own.
#include <gtest/gtest.h>

#include <algorithm>

#include "bus_falso.hpp"
#include "configuracion/activos.hpp"
#include "shell/plugins/notificacion.hpp"

using namespace apoyo;
namespace notif = skiro::shell::notificacion;
using namespace std::chrono_literals;

namespace {

// Sends commands straight to the plug-in and checks both its replies and what the fake server
// recorded. The bus is shared by the suite, but the plug-in is new in each test and the server is
// stopped after it, so a test that needs one calls arrancar_servidor().
class Notificaciones : public ::testing::Test {
 protected:
  // One bus for the whole suite: GLib keeps the session connection for the process.
  static void SetUpTestSuite() {
    bus = new BusFalso;
    // Has to be set before anything uses the session bus, because GLib reads the address when it
    // first connects.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->direccion().c_str(), 1);
  }
  static void TearDownTestSuite() { delete bus; }
  void TearDown() override { bus->parar_servidor(); }

  void arrancar_servidor() {
    // Waits until the notifier under test itself sees the server, so a notification sent next does
    // not arrive too early.
    ASSERT_TRUE(bus->arrancar_servidor([] { return skiro::plataforma::notificador_sistema().disponible(); }));
  }

  // For commands that must be handled and succeed: it checks the 200 and returns the body.
  json llamar(const std::string& comando, json args, std::shared_ptr<Canales> canales = std::make_shared<Canales>()) {
    auto r = std::make_shared<Respondido>();
    auto l = llamada("plugin:notification|" + comando, std::move(args), r, canales);
    EXPECT_TRUE(plugin->manejar(comando, l, servicios)) << comando;
    EXPECT_TRUE(r->esperar()) << comando;
    EXPECT_EQ(r->estado, 200) << comando << ": " << r->cuerpo;
    return r->cuerpo;
  }

  // For commands expected to fail: it returns the status for the test to compare, or 0 if no reply
  // came.
  int rechazo(const std::string& comando, json args) {
    auto r = std::make_shared<Respondido>();
    auto l = llamada("plugin:notification|" + comando, std::move(args), r);
    plugin->manejar(comando, l, servicios);
    EXPECT_TRUE(r->esperar());
    return r->estado.value_or(0);
  }

  static BusFalso* bus;
  ServiciosPrueba servicios;
  std::unique_ptr<Plugin> plugin = notif::crear_plugin();
};
BusFalso* Notificaciones::bus = nullptr;

// The answer follows the server as it comes and goes within one plug-in, so a result remembered
// from the first question would fail here.
TEST_F(Notificaciones, PermisoSoloMientrasResponde) {
  EXPECT_EQ(llamar("is_permission_granted", json::object()), false);
  EXPECT_EQ(llamar("request_permission", json::object()), "denied");
  arrancar_servidor();
  EXPECT_EQ(llamar("is_permission_granted", json::object()), true);
  EXPECT_EQ(llamar("request_permission", json::object()), "granted");
  bus->parar_servidor();
  EXPECT_EQ(llamar("is_permission_granted", json::object()), false);
}

TEST_F(Notificaciones, AvisoLlegaYSuClicLlegaAlOyente) {
  arrancar_servidor();
  auto canales = std::make_shared<Canales>();
  // The listener's id is the number of the channel it was given.
  auto id_oyente = llamar("register_listener", {{"event", "actionPerformed"}, {"handler", {{"__canal", 7}}}}, canales);
  EXPECT_EQ(id_oyente, 7);

  // The options may come nested under "options" or, as in the next call, directly in the
  // arguments; both must reach the server.
  llamar("notify",
         {{"options", {{"title", "Skiro Nusta"}, {"body", "Avisos ñ"}, {"extra", {{"threadId", "hilo-1"}}}}}});
  llamar("notify", {{"title", "Skiro Nusta"}, {"body", "Notifications"}, {"extra", {{"threadId", "hilo-2"}}}});
  auto r = bus->recibidas();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::get<0>(r[0]), "Skiro Nusta");
  EXPECT_EQ(std::get<1>(r[0]), "Avisos ñ");
  EXPECT_EQ(std::get<1>(r[1]), "Notifications");
  // The "default" action is what a click on the notification itself reports, so it has to be among
  // those offered.
  EXPECT_NE(std::ranges::find(std::get<2>(r[0]), "default"), std::get<2>(r[0]).end());

  // The fake server numbers its notifications from 1: click the second one.
  EXPECT_TRUE(bus->clic(2));
  // The signal is delivered through the main context, so the test must keep turning it and cannot
  // simply look at the channel.
  ASSERT_TRUE(hasta([&] { return !canales->de(7).empty(); }));
  auto m = canales->de(7);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0]["actionId"], "default");
  // The extra data is that of the second notification, which shows that the id in the signal
  // chooses the right one.
  EXPECT_EQ(m[0]["extra"], json({{"threadId", "hilo-2"}}));

  // A new registration (the page reloaded, or it re-registers) takes over; another action
  // than the default one is not a click on the notification.
  EXPECT_EQ(llamar("register_listener", {{"event", "actionPerformed"}, {"handler", {{"__canal", 1}}}}, canales), 1);
  EXPECT_TRUE(bus->clic(1, "otra"));
  EXPECT_TRUE(bus->clic(1));
  // The "otra" signal was sent first, so had it counted, its message would be in the channel
  // before or along with this one. The old channel 7 stays at one message, so the new listener
  // replaced it and was not added beside it.
  ASSERT_TRUE(hasta([&] { return canales->de(1).size() == 1; }));
  EXPECT_EQ(canales->de(1)[0]["extra"]["threadId"], "hilo-1");
  EXPECT_EQ(canales->de(7).size(), 1u);
}

TEST_F(Notificaciones, LlevaElIconoDeLaAplicacion) {
  arrancar_servidor();
  llamar("notify", {{"options", {{"title", "Skiro Nusta"}, {"body", "con icono"}}}});
  auto imagenes = bus->imagenes();
  ASSERT_EQ(imagenes.size(), 1u);
  EXPECT_EQ(imagenes[0].ancho, 32);
  EXPECT_EQ(imagenes[0].alto, 32);
  const auto icono = skiro::configuracion::tabla_activos().icono;
  // 32 × 32 pixels of 4 bytes make 4096 bytes, and those received must equal the table's in the
  // same order.
  ASSERT_EQ(icono.size(), 32u * 32u * 4u);
  EXPECT_TRUE(std::ranges::equal(imagenes[0].pixeles, icono));
}

TEST_F(Notificaciones, EntradaInvalidaSeRechaza) {
  // Refused in turn for a missing title, a title that is not text, an extra that is not an object,
  // arguments that are not an object, a missing handler and an unknown event.
  EXPECT_EQ(rechazo("notify", {{"options", {{"body", "sin título"}}}}), 400);
  EXPECT_EQ(rechazo("notify", {{"options", {{"title", 3}}}}), 400);
  EXPECT_EQ(rechazo("notify", {{"options", {{"title", "t"}, {"extra", "no objeto"}}}}), 400);
  EXPECT_EQ(rechazo("notify", json::array()), 400);
  EXPECT_EQ(rechazo("register_listener", {{"event", "actionPerformed"}}), 400);
  EXPECT_EQ(rechazo("register_listener", {{"event", "otro"}, {"handler", {{"__canal", 1}}}}), 400);
  // Without a server the notification fails plainly.
  EXPECT_EQ(rechazo("notify", {{"options", {{"title", "t"}}}}), 400);
  // Commands it does not have are left to the shell.
  auto r = std::make_shared<Respondido>();
  auto l = llamada("plugin:notification|remove_listener", json::object(), r);
  EXPECT_FALSE(plugin->manejar("remove_listener", l, servicios));
  // Returning false must leave the reply unused, so that the caller can still pass the command on;
  // the test then answers it itself.
  EXPECT_FALSE(l.respuesta.respondida());
  l.respuesta.ok(nullptr);
}

// The page's interface, run in Node with a bridge that records what it is asked.
TEST(ScriptNotificacion, DaLaInterfazQueUsaLaPagina) {
  CarpetaTemporal c;
  auto script = c.ruta() / "script.js";
  auto salida = c.ruta() / "salida.json";
  // The plug-in's start script is placed between a prelude and the test's own code. The bridge
  // records each call and resolves to `respuesta`, which the code changes to "denied" halfway to
  // see a refusal.
  escribir(script, R"JS(
const llamadas = [];
globalThis.window = globalThis;
let respuesta = 'granted';
)JS" + notif::crear_plugin()->script_inicio() +
                       R"JS(
// The bridge may come after the script: it is read at call time.
window.puenteTolvek = { invocar: (n, a) => { llamadas.push([n, a]); return Promise.resolve(respuesta); } };
(async () => {
  const r = {};
  r.inicial = Notification.permission;
  r.pedido = await Notification.requestPermission();
  r.despues = Notification.permission;
  new Notification('Skiro Nusta', { body: 'Avisos', extra: { threadId: 'h1' } });
  try { window.Notification = null; } catch (e) {}
  r.reemplazable = window.Notification === null;
  respuesta = 'denied';
  r.negado = await Notification.requestPermission();
  r.llamadas = llamadas;
  require('fs').writeFileSync(process.argv[2], JSON.stringify(r));
})();
)JS");
  // Node sees its own path and the script as the first two arguments, so the result file is
  // argv[2].
  ASSERT_EQ(correr({"node", script.string(), salida.string()}), 0);
  auto r = json::parse(leer(salida));
  // Before anything is asked the permission reads "default"; it changes once the request is
  // answered.
  EXPECT_EQ(r["inicial"], "default");
  EXPECT_EQ(r["pedido"], "granted");
  EXPECT_EQ(r["despues"], "granted");
  EXPECT_EQ(r["negado"], "denied");
  // Assigning null to window.Notification had no effect; the try in the script allows for the
  // assignment throwing.
  EXPECT_EQ(r["reemplazable"], false);
  // The calls are the request, the notification and the second request, in that order; reading the
  // permission makes none.
  ASSERT_EQ(r["llamadas"].size(), 3u);
  EXPECT_EQ(r["llamadas"][0][0], "plugin:notification|request_permission");
  EXPECT_EQ(r["llamadas"][1][0], "plugin:notification|notify");
  EXPECT_EQ(r["llamadas"][1][1],
            json::parse(R"({"options":{"title":"Skiro Nusta","body":"Avisos","extra":{"threadId":"h1"}}})"));
}

}  // namespace
