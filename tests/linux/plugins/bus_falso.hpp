/*
 * Runs helper programs as child processes and talks to them over D-Bus. BusFalso starts the bus,
 * waits for its socket and later starts the notification server on the same address; the queries
 * then open a short-lived connection of their own, ask the mock what Notify calls it recorded, or
 * make it emit a click signal. Callers set DBUS_SESSION_BUS_ADDRESS to direccion() themselves,
 * before the code under test first connects. hasta() turns the default main context while it
 * waits, which is what lets GLib deliver signals in the meantime.
 */
#pragma once
// A private session bus (dbus-daemon with no activatable services) and a fake notification
// server on it (python3-dbusmock), both ended by the test that started them.
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "tests/plugins/apoyo.hpp"

namespace apoyo {

// Starts a program found through PATH and returns its pid without waiting for it, so the caller
// must end it with parar(). A failed exec shows up later as exit code 127, not here.
inline pid_t lanzar(const std::vector<std::string>& args, const std::vector<std::string>& entorno = {},
                    int salida = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    // putenv keeps the pointer instead of copying; the strings live in this child's copy of
    // `entorno` until exec replaces the process.
    for (auto& e : entorno) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> v;
    for (auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    int nulo = ::open("/dev/null", O_RDWR);
    dup2(nulo, 0);
    if (salida >= 0) {  // both streams: the program's console goes to either
      dup2(salida, 1);
      dup2(salida, 2);
    } else {
      // Without `salida` only stdout is silenced, so the program's errors still reach the test's
      // stderr.
      dup2(nulo, 1);
    }
    execvp(v[0], v.data());
    // Reached only if execvp failed. _exit skips the exit handlers and stream buffers copied from
    // the parent, which would otherwise run or be written twice.
    _exit(127);
  }
  return pid;
}

// Asks with SIGTERM, polls for up to 250 × 20 ms = 5 s, then kills. The pid becomes -1, so a
// second call does nothing, as when a test stops the server and the teardown does so again.
inline void parar(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 250 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If the loop already reaped the child, this returns -1 and not 0, so no signal goes to a pid
  // that may since belong to another process.
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

// Waits for `condicion`, running the default main context meanwhile.
template <class F>
bool hasta(F condicion, std::chrono::milliseconds limite = std::chrono::seconds(8)) {
  auto fin = std::chrono::steady_clock::now() + limite;
  // The condition is tested before the deadline, so it is evaluated at least once.
  while (!condicion()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    // Handles whatever is pending without blocking; a blocking call could sleep past the deadline.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class BusFalso {
 public:
  BusFalso() {
    auto cfg = carpeta_.ruta() / "bus.conf";
    escribir(cfg, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>)");
    auto socket = carpeta_.ruta() / "bus";
    direccion_ = "unix:path=" + socket.string();
    // --address takes the place of the listen element in the configuration, so the address is
    // known before the daemon starts.
    bus_ = lanzar({"dbus-daemon", "--nofork", "--config-file=" + cfg.string(), "--address=" + direccion_});
    if (!hasta([&] { return fs::exists(socket); }, std::chrono::seconds(5))) throw std::runtime_error("no bus");
  }
  ~BusFalso() {
    // The server is stopped first, while the bus it is connected to still exists.
    parar(servidor_);
    parar(bus_);
  }
  const std::string& direccion() const { return direccion_; }

  // The fake server; `responde` is asked until it says the server is there.
  template <class F>
  bool arrancar_servidor(F responde) {
    servidor_ = lanzar({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template", "notification_daemon", "-p",
                        R"({"capabilities": "body actions"})"},
                       {"DBUS_SESSION_BUS_ADDRESS=" + direccion_});
    return hasta(responde);
  }
  void parar_servidor() { parar(servidor_); }

  // Calls `fn` with the arguments (one variant per parameter) of every Notify call the fake
  // server received, in order.
  template <class Fn>
  void cada_notify(Fn&& fn) {
    GDBusConnection* c = conexion();
    if (!c) return;
    GVariant* r = g_dbus_connection_call_sync(
        c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
        "GetMethodCalls", g_variant_new("(s)", "Notify"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (r) {
      GVariant* lista = g_variant_get_child_value(r, 0);
      for (gsize i = 0; i < g_variant_n_children(lista); ++i) {
        GVariant* llamada_ = g_variant_get_child_value(lista, i);
        // Each recorded call is a pair of time and arguments, so child 1 is the argument list.
        GVariant* args = g_variant_get_child_value(llamada_, 1);
        // The arguments are boxed variants; this unwraps number n and hands over a new reference,
        // which `fn` must release.
        fn([&](gsize n) {
          GVariant* v = g_variant_get_child_value(args, n);
          GVariant* d = g_variant_get_variant(v);
          g_variant_unref(v);
          return d;
        });
        g_variant_unref(args);
        g_variant_unref(llamada_);
      }
      g_variant_unref(lista);
      g_variant_unref(r);
    }
    g_object_unref(c);
  }

  // The Notify calls the fake server received: (summary, body, actions).
  std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> recibidas() {
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> out;
    cada_notify([&](auto arg) {
      // Notify's parameters count from 0: 3 is the summary, 4 the body, 5 the actions and, in
      // imagenes(), 6 the hints.
      GVariant* s = arg(3);
      GVariant* b = arg(4);
      GVariant* a = arg(5);
      std::vector<std::string> acciones;
      for (gsize k = 0; k < g_variant_n_children(a); ++k) {
        GVariant* e = g_variant_get_child_value(a, k);
        acciones.emplace_back(g_variant_get_string(e, nullptr));
        g_variant_unref(e);
      }
      out.emplace_back(g_variant_get_string(s, nullptr), g_variant_get_string(b, nullptr), acciones);
      for (auto* x : {s, b, a}) g_variant_unref(x);
    });
    return out;
  }

  // The image each Notify call carried in its hints (under "image-data", or the older "image_data" or "icon_data"):
  // width, height and pixel bytes; empty for a call without one.
  struct Imagen {
    int ancho = 0, alto = 0;
    std::vector<std::uint8_t> pixeles;
  };
  std::vector<Imagen> imagenes() {
    std::vector<Imagen> out;
    cada_notify([&](auto arg) {
      GVariant* pistas = arg(6);
      Imagen img;
      for (const char* clave : {"image-data", "image_data", "icon_data"}) {
        // A hint that is missing or of another type gives null, and the next name is tried.
        GVariant* dato = g_variant_lookup_value(pistas, clave, G_VARIANT_TYPE("(iiibiiay)"));
        if (!dato) continue;
        gint ancho, alto, fila, bits, canales;
        gboolean alfa;
        GVariant* bytes = nullptr;
        g_variant_get(dato, "(iiibii@ay)", &ancho, &alto, &fila, &alfa, &bits, &canales, &bytes);
        gsize n = 0;
        auto* p = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
        // The pixels are copied here because p points into `bytes`, released just below.
        img = {ancho, alto, std::vector<std::uint8_t>(p, p + n)};
        g_variant_unref(bytes);
        g_variant_unref(dato);
        break;
      }
      // Added even when no image was found, so that index i still matches the i-th Notify call.
      out.push_back(std::move(img));
      g_variant_unref(pistas);
    });
    return out;
  }

  // The server says the user acted on notification `id`.
  bool clic(std::uint32_t id, const char* accion = "default") {
    GDBusConnection* c = conexion();
    if (!c) return false;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&b, "v", g_variant_new_uint32(id));
    g_variant_builder_add(&b, "v", g_variant_new_string(accion));
    // The mock emits the signal for us: "us" is its signature, the id and then the action,
    // matching the two values in the builder.
    GVariant* r = g_dbus_connection_call_sync(
        c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock", "EmitSignal",
        g_variant_new("(sssav)", "org.freedesktop.Notifications", "ActionInvoked", "us", &b), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(c);
    if (r) g_variant_unref(r);
    return r != nullptr;
  }

 private:
  // Opens a new connection, not GLib's shared one, so the code under test is unaffected. Both
  // flags are needed for a bus: one authenticates, the other registers with the daemon. Returns
  // null on failure; the caller releases it.
  GDBusConnection* conexion() {
    return g_dbus_connection_new_for_address_sync(
        direccion_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  CarpetaTemporal carpeta_;
  std::string direccion_;
  pid_t bus_ = -1;
  pid_t servidor_ = -1;
};

}  // namespace apoyo
