// The notification plug-in against a fake notification server (python3-dbusmock) on a
// private session bus of the test's own.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "apoyo.hpp"
#include "plataforma/plugins/notificacion.hpp"

using namespace apoyo;
namespace notif = skiro::plataforma::notificacion;
using namespace std::chrono_literals;

namespace {

// Starts a program, looked up in PATH, and returns its pid without waiting for it. The caller has
// to hand that pid to parar, or the process stays behind.
pid_t lanzar(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> v;
    for (auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    // execvp needs a null pointer at the end of the arguments. The others point into the strings
    // of args, which live until the new program takes over.
    v.push_back(nullptr);
    int nulo = ::open("/dev/null", O_RDWR);
    // Input and output go to /dev/null; standard error is left as it is, so the messages of the
    // bus and the fake server still show.
    dup2(nulo, 0);
    dup2(nulo, 1);
    execvp(v[0], v.data());
    // Reached only when execvp fails. _exit leaves without the exit handlers and unflushed buffers
    // that the child copied from the test process.
    _exit(127);
  }
  return pid;
}

void parar(pid_t& pid) {
  // Zero and negative pids mean process groups to kill, and -1 nearly every process of the user,
  // so they must not get there.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int st = 0;
  // Waiting reaps the child, and the process is really gone when parar returns: a test can stop
  // the server and check at once that it no longer answers.
  waitpid(pid, &st, 0);
  // Marks the pid as stopped, so that a second call, such as TearDown after a test that stopped
  // the server itself, does nothing.
  pid = -1;
}

// Polls about every 10 ms until the condition holds or the time is up. The condition is tried
// before the clock is looked at, so it runs at least once even with a limit of zero.
template <class F>
bool hasta(F condicion, std::chrono::milliseconds limite = 8s) {
  auto fin = std::chrono::steady_clock::now() + limite;
  while (!condicion()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    // Runs what is ready in GLib's default main context without blocking. No main loop runs in
    // these tests, so callbacks queued there would otherwise not be called.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class Notificaciones : public ::testing::Test {
 protected:
  // One bus for the whole suite: GLib keeps the session connection for the process.
  static void SetUpTestSuite() {
    carpeta = new Carpeta;
    auto cfg = carpeta->ruta / "bus.conf";
    escribir(cfg, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>)");
    auto socket = carpeta->ruta / "bus";
    direccion = "unix:path=" + socket.string();
    // With --nofork the pid stays that of the daemon itself, so parar can stop it later.
    bus = lanzar({"dbus-daemon", "--nofork", "--config-file=" + cfg.string(), "--address=" + direccion});
    // The socket file is the sign that the daemon has come up; connecting before it exists would
    // fail.
    ASSERT_TRUE(hasta([&] { return fs::exists(socket); }, 5s));
    // This must come before the first use of the session bus in the process, since GLib takes the
    // address when it connects.
    setenv("DBUS_SESSION_BUS_ADDRESS", direccion.c_str(), 1);
  }
  static void TearDownTestSuite() {
    parar(bus);
    delete carpeta;
  }
  // Stops the server after each test, so the next one begins with a bus on which no notification
  // server answers, as the permission test needs.
  void TearDown() override { parar(servidor); }

  void arrancar_servidor() {
    servidor = lanzar({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template", "notification_daemon", "-p",
                       R"({"capabilities": "body actions"})"});
    // A started process is not yet a server on the bus, so the test goes on only when the
    // plug-in's own check gets an answer.
    ASSERT_TRUE(hasta([] { return notif::servidor_responde(); }));
  }

  // Makes a call that has to succeed: the plug-in takes it, answers, and does so with 200. Returns
  // the answer's body. A test that listens passes its own canales, to read later what the plug-in
  // sends there.
  json llamar(const std::string& comando, json args, std::shared_ptr<Canales> canales = std::make_shared<Canales>()) {
    auto r = std::make_shared<Respondido>();
    auto l = llamada("plugin:notification|" + comando, std::move(args), r, canales);
    EXPECT_TRUE(plugin->manejar(comando, l, servicios)) << comando;
    EXPECT_TRUE(r->esperar()) << comando;
    EXPECT_EQ(r->estado, 200) << comando << ": " << r->cuerpo;
    return r->cuerpo;
  }

  int rechazo(const std::string& comando, json args) {
    auto r = std::make_shared<Respondido>();
    auto l = llamada("plugin:notification|" + comando, std::move(args), r);
    plugin->manejar(comando, l, servicios);
    EXPECT_TRUE(r->esperar());
    // 0 stands for no status at all, which can't be mistaken for the expected 400.
    return r->estado.value_or(0);
  }

  // The Notify calls the fake server received: (summary, body, actions).
  std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> recibidas() {
    // GLib hands out one shared connection with a new reference for each caller, hence the unref
    // at the end.
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                              "org.freedesktop.DBus.Mock", "GetMethodCalls", g_variant_new("(s)", "Notify"),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> out;
    // A failed call leaves the list empty, the same as a server that has received nothing.
    if (r) {
      GVariant* lista = g_variant_get_child_value(r, 0);
      for (gsize i = 0; i < g_variant_n_children(lista); ++i) {
        GVariant* llamada_ = g_variant_get_child_value(lista, i);
        // Each recorded call is a pair: the time at 0 and the list of arguments at 1.
        GVariant* args = g_variant_get_child_value(llamada_, 1);
        // Takes argument n out of the variant that wraps it. The result is a reference of its own,
        // which the caller releases.
        auto arg = [&](gsize n) {
          GVariant* v = g_variant_get_child_value(args, n);
          GVariant* d = g_variant_get_variant(v);
          g_variant_unref(v);
          return d;
        };
        // In Notify the summary is argument 3, the body 4 and the actions 5; the program's name,
        // the replaced id and the icon come before.
        GVariant* s = arg(3);
        GVariant* b = arg(4);
        GVariant* a = arg(5);
        // The actions are one flat list in which each key is followed by its label, so both kinds
        // of text end up here.
        std::vector<std::string> acciones;
        for (gsize k = 0; k < g_variant_n_children(a); ++k) {
          GVariant* e = g_variant_get_child_value(a, k);
          acciones.emplace_back(g_variant_get_string(e, nullptr));
          g_variant_unref(e);
        }
        out.emplace_back(g_variant_get_string(s, nullptr), g_variant_get_string(b, nullptr), acciones);
        // Released only now: the texts belong to these variants, and emplace_back has just copied
        // them.
        for (auto* x : {s, b, a, args, llamada_}) g_variant_unref(x);
      }
      g_variant_unref(lista);
      g_variant_unref(r);
    }
    g_object_unref(c);
    return out;
  }

  // Stands in for the user: asks the fake server to emit the ActionInvoked signal that a real one
  // sends when a notification is clicked. It returns once the signal is asked for, so the
  // plug-in's reaction has to be waited for with hasta.
  void clic(std::uint32_t id, const char* accion = "default") {
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariantBuilder b;
    // The builder needs no clearing: g_variant_new consumes it as the last argument, and the
    // values added to it are floating and taken over.
    g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&b, "v", g_variant_new_uint32(id));
    g_variant_builder_add(&b, "v", g_variant_new_string(accion));
    GVariant* r = g_dbus_connection_call_sync(
        c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
        "EmitSignal", g_variant_new("(sssav)", "org.freedesktop.Notifications", "ActionInvoked", "us", &b), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    EXPECT_TRUE(r);
    if (r) g_variant_unref(r);
    g_object_unref(c);
  }

  static Carpeta* carpeta;
  static std::string direccion;
  static pid_t bus;
  pid_t servidor = -1;
  ServiciosFalsos servicios;
  std::unique_ptr<Plugin> plugin = notif::crear_plugin();
};
Carpeta* Notificaciones::carpeta = nullptr;
std::string Notificaciones::direccion;
pid_t Notificaciones::bus = -1;

TEST_F(Notificaciones, PermisoSoloMientrasResponde) {
  // One plug-in is asked before, during and after the server's life, so the answer has to follow
  // the server and can't be remembered from an earlier call.
  EXPECT_EQ(llamar("is_permission_granted", json::object()), false);
  EXPECT_EQ(llamar("request_permission", json::object()), "denied");
  arrancar_servidor();
  EXPECT_EQ(llamar("is_permission_granted", json::object()), true);
  EXPECT_EQ(llamar("request_permission", json::object()), "granted");
  parar(servidor);
  EXPECT_EQ(llamar("is_permission_granted", json::object()), false);
}

TEST_F(Notificaciones, AvisoLlegaYSuClicLlegaAlOyente) {
  arrancar_servidor();
  auto canales = std::make_shared<Canales>();
  // The page passes its handler as a channel number, and the plug-in gives back that number, 7, as
  // the listener's id.
  auto id_oyente = llamar("register_listener", {{"event", "actionPerformed"}, {"handler", {{"__canal", 7}}}}, canales);
  EXPECT_EQ(id_oyente, 7);

  // The two calls use the two accepted shapes, the fields inside options and the fields at the top
  // level. Their different threadId values tell later which of them was clicked.
  llamar("notify", {{"options", {{"title", "Skiro Nusta"}, {"body", "Avisos ñ"}, {"extra", {{"threadId", "hilo-1"}}}}}});
  llamar("notify", {{"title", "Skiro Nusta"}, {"body", "Notifications"}, {"extra", {{"threadId", "hilo-2"}}}});
  auto r = recibidas();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::get<0>(r[0]), "Skiro Nusta");
  EXPECT_EQ(std::get<1>(r[0]), "Avisos ñ");
  EXPECT_EQ(std::get<1>(r[1]), "Notifications");
  // The notification has to offer the action "default", the one that servers report for a click on
  // the notification itself.
  EXPECT_NE(std::ranges::find(std::get<2>(r[0]), "default"), std::get<2>(r[0]).end());

  // The fake server numbers its notifications from 1: click the second one.
  clic(2);
  ASSERT_TRUE(hasta([&] { return !canales->de(7).empty(); }));
  auto m = canales->de(7);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0]["actionId"], "default");
  EXPECT_EQ(m[0]["extra"], json({{"threadId", "hilo-2"}}));

  // Another action than the default one is not a click on the notification.
  clic(1, "otra");
  clic(1);
  // One message is there from the click on notification 2; the default click on notification 1
  // makes it two.
  ASSERT_TRUE(hasta([&] { return canales->de(7).size() == 2; }));
  EXPECT_EQ(canales->de(7)[1]["extra"]["threadId"], "hilo-1");
}

TEST_F(Notificaciones, EntradaInvalidaSeRechaza) {
  // The title is required and must be text, extra must be an object, and a listener needs both a
  // known event and a handler. Each call breaks one of these, or has an array for arguments.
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
  // False means not taken, and the call has to be still unanswered so that someone else can answer
  // it.
  EXPECT_FALSE(plugin->manejar("remove_listener", l, servicios));
  EXPECT_FALSE(l.respuesta.respondida());
  // The test answers it itself, so the call does not end without an answer.
  l.respuesta.ok(nullptr);
}

// The page's interface, run in Node with a bridge that records what it is asked.
TEST(ScriptNotificacion, DaLaInterfazQueUsaLaPagina) {
  Carpeta c;
  auto script = c.ruta / "script.js";
  auto salida = c.ruta / "salida.json";
  // The file is three parts in order: window, which Node lacks and the script needs; the plug-in's
  // start script; and the steps that use it. The results go to the path given as the script's
  // argument, since the steps are asynchronous and end by writing them.
  escribir(script, R"JS(
const llamadas = [];
globalThis.window = globalThis;
let respuesta = 'granted';
)JS" + notif::crear_plugin()->script_inicio() + R"JS(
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
  ASSERT_EQ(correr({"node", script.string(), salida.string()}), 0);
  auto r = json::parse(leer(salida));
  EXPECT_EQ(r["inicial"], "default");
  EXPECT_EQ(r["pedido"], "granted");
  EXPECT_EQ(r["despues"], "granted");
  EXPECT_EQ(r["negado"], "denied");
  // The page tried to set Notification to null: the property has to keep its value, whether the
  // assignment throws or is ignored.
  EXPECT_EQ(r["reemplazable"], false);
  // Two permission requests and one notification; reading Notification.permission must not call
  // the bridge.
  ASSERT_EQ(r["llamadas"].size(), 3u);
  EXPECT_EQ(r["llamadas"][0][0], "plugin:notification|request_permission");
  EXPECT_EQ(r["llamadas"][1][0], "plugin:notification|notify");
  // The constructor's title is moved into options, beside the body and the extra data it was
  // given.
  EXPECT_EQ(r["llamadas"][1][1],
            json::parse(R"({"options":{"title":"Skiro Nusta","body":"Avisos","extra":{"threadId":"h1"}}})"));
}

}  // namespace
