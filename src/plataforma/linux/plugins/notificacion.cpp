#include "plataforma/plugins/notificacion.hpp"

#include "configuracion/activos.hpp"
#include "plataforma/argumentos.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libnotify/notify.h>

#include <deque>
#include <mutex>

namespace skiro::plataforma::notificacion {
namespace {

constexpr int espera_servidor_ms = 2000;
// Notifications kept alive so their click still reaches us; a server that never closes them
// must not make us hold them forever.
constexpr std::size_t max_vivas = 64;

// The page's `Notification`: it shows through the plug-in and asks it for permission. Reads
// the bridge at call time, so the order of the document-start scripts does not matter.
constexpr std::string_view script_notification = R"JS((() => {
  'use strict';
  const invocar = (nombre, args) => {
    const puente = window.puenteTolvek;
    return puente ? puente.invocar(nombre, args) : Promise.reject(new Error('no bridge'));
  };
  let permiso = 'default';
  class Notification extends EventTarget {
    constructor(title, options = {}) {
      super();
      if (arguments.length < 1) throw new TypeError("Failed to construct 'Notification': 1 argument required");
      const o = options ?? {};
      this.title = String(title);
      this.body = o.body === undefined ? '' : String(o.body);
      this.data = o.data === undefined ? null : o.data;
      this.extra = o.extra && typeof o.extra === 'object' ? o.extra : {};
      this.onclick = null; this.onshow = null; this.onerror = null; this.onclose = null;
      invocar('plugin:notification|notify', { options: { title: this.title, body: this.body, extra: this.extra } })
        .catch(() => {});
    }
    static get permission() { return permiso; }
    static requestPermission(cb) {
      const hecho = (r) => {
        permiso = r === 'granted' ? 'granted' : 'denied';
        if (typeof cb === 'function') cb(permiso);
        return permiso;
      };
      return invocar('plugin:notification|request_permission', {}).then(hecho, () => hecho('denied'));
    }
    close() {}
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: false, configurable: false });
})();
)JS";

struct Estado;

struct Viva {
  NotifyNotification* n = nullptr;
  json extra;
  std::uint64_t id = 0;
  std::weak_ptr<Estado> estado;
};

struct Estado : std::enable_shared_from_this<Estado> {
  std::mutex libnotify;  // libnotify's global state is not thread-safe: one caller at a time
  bool iniciado = false;

  std::mutex m;
  std::vector<Canal> oyentes;
  std::deque<Viva*> vivas;
  std::uint64_t siguiente = 1;

  ~Estado() {
    for (auto* v : vivas) g_object_unref(v->n);
  }

  void soltar(Viva* v) {
    std::lock_guard g(m);
    auto it = std::ranges::find(vivas, v);
    if (it == vivas.end()) return;
    vivas.erase(it);
    g_object_unref(v->n);  // frees v through the action's destroy notify
  }

  void clic(Viva* v) {
    json mensaje = {{"actionId", "default"}, {"extra", v->extra}, {"id", v->id}};
    std::vector<Canal> a_quien;
    {
      std::lock_guard g(m);
      a_quien = oyentes;
    }
    for (auto& c : a_quien) c.enviar(mensaje);
  }
};

void al_accion(NotifyNotification*, char* accion, gpointer datos) {
  auto* v = static_cast<Viva*>(datos);
  if (std::string_view(accion) != "default") return;
  if (auto e = v->estado.lock()) e->clic(v);
}

void al_cerrar(NotifyNotification*, gpointer datos) {
  auto* v = static_cast<Viva*>(datos);
  if (auto e = v->estado.lock()) e->soltar(v);
}

void borrar_viva(gpointer datos) { delete static_cast<Viva*>(datos); }

// The first argument of a notification that is missing or malformed.
struct ArgumentoMalo {
  const char* clave;
  const char* esperado;
  const json* valor;  // nullptr when absent
};

// {options: {...}} as the page's interface sends it, or the same keys at the top.
std::expected<std::tuple<std::string, std::string, json>, ArgumentoMalo> leer_aviso(const json& args) {
  const json* o = &args;
  if (auto it = args.find("options"); it != args.end()) o = &*it;
  if (!o->is_object()) return std::unexpected(ArgumentoMalo{"options", "object", o});
  auto t = o->find("title");
  if (t == o->end() || !t->is_string()) {
    return std::unexpected(ArgumentoMalo{"title", "string", t == o->end() ? nullptr : &*t});
  }
  std::string cuerpo;
  if (auto b = o->find("body"); b != o->end() && !b->is_null()) {
    if (!b->is_string()) return std::unexpected(ArgumentoMalo{"body", "string", &*b});
    cuerpo = b->get<std::string>();
  }
  json extra = json::object();
  if (auto x = o->find("extra"); x != o->end() && !x->is_null()) {
    if (!x->is_object()) return std::unexpected(ArgumentoMalo{"extra", "object", &*x});
    extra = *x;
  }
  return std::tuple{t->get<std::string>(), std::move(cuerpo), std::move(extra)};
}

class PluginNotificacion final : public Plugin {
 public:
  std::string_view nombre() const override { return "notification"; }
  std::string script_inicio() const override { return std::string(script_notification); }

  bool manejar(std::string_view comando, Llamada& llamada, Servicios& servicios) override {
    const json* args = std::get_if<json>(&llamada.carga);
    static const json vacio = json::object();
    if (!args || args->is_null()) args = &vacio;
    auto r = std::make_shared<Respuesta>(std::move(llamada.respuesta));

    if (comando == "is_permission_granted") {
      servicios.lanzar_bloqueante([r] { r->ok(servidor_responde()); });
    } else if (comando == "request_permission") {
      servicios.lanzar_bloqueante([r] { r->ok(servidor_responde() ? "granted" : "denied"); });
    } else if (comando == "notify") {
      auto aviso = leer_aviso(*args);
      if (!aviso) {
        rechazar_argumento(*r, llamada.nombre, aviso.error().clave, aviso.error().esperado, aviso.error().valor);
        return true;
      }
      servicios.lanzar_bloqueante([r, e = estado_, a = std::move(*aviso)]() mutable {
        auto& [titulo, cuerpo, extra] = a;
        r->responder(mostrar(e, titulo, cuerpo, std::move(extra)));
      });
    } else if (comando == "register_listener") {
      auto ev = args->find("event");
      auto h = args->find("handler");
      std::optional<Canal> canal;
      if (h != args->end() && llamada.canal) canal = llamada.canal(*h);
      if (!canal) {
        rechazar_argumento(*r, llamada.nombre, "handler", "canal", h == args->end() ? nullptr : &*h);
        return true;
      }
      if (ev == args->end() || !ev->is_string() || *ev != "actionPerformed") {
        rechazar_argumento(*r, llamada.nombre, "event", "\"actionPerformed\"", ev == args->end() ? nullptr : &*ev);
        return true;
      }
      // The newest registration replaces the earlier ones: the page cannot remove a listener
      // (remove_listener is not granted), and after a reload the old page's channel ids are
      // handed out again for other purposes.
      std::lock_guard g(estado_->m);
      estado_->oyentes.assign(1, *canal);
      r->ok(canal->id());
    } else {
      // Not ours: give the answer back so the shell can say "not found".
      llamada.respuesta = std::move(*r);
      return false;
    }
    return true;
  }

 private:
  // The program's own icon goes with every notification as image data: no icon theme knows
  // the program, and nothing of it is installed where a server could look for a file.
  static void poner_icono(NotifyNotification* n) {
    const auto icono = configuracion::tabla_activos().icono;
    if (icono.size() != 32 * 32 * 4) return;
    GBytes* b = g_bytes_new_static(icono.data(), icono.size());
    GdkPixbuf* p = gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    notify_notification_set_image_from_pixbuf(n, p);
    g_object_unref(p);
    g_bytes_unref(b);
  }

  static resultado<json> mostrar(const std::shared_ptr<Estado>& e, const std::string& titulo,
                                 const std::string& cuerpo, json extra) {
    std::lock_guard g(e->libnotify);
    if (!e->iniciado) e->iniciado = notify_init("Skiro Nusta");
    if (!e->iniciado) return std::unexpected("notificacion_no_disponible");

    auto* v = new Viva;
    v->extra = std::move(extra);
    v->estado = e;
    v->n = notify_notification_new(titulo.c_str(), cuerpo.empty() ? nullptr : cuerpo.c_str(), nullptr);
    poner_icono(v->n);
    {
      std::lock_guard g2(e->m);
      v->id = e->siguiente++;
    }
    // The default action is the click on the notification's body; its label is rarely shown.
    notify_notification_add_action(v->n, "default", "Open", al_accion, v, borrar_viva);
    g_signal_connect(v->n, "closed", G_CALLBACK(al_cerrar), v);
    GError* error = nullptr;
    if (!notify_notification_show(v->n, &error)) {
      g_clear_error(&error);
      g_object_unref(v->n);
      return std::unexpected("notificacion_no_disponible");
    }
    NotifyNotification* vieja = nullptr;
    {
      std::lock_guard g2(e->m);
      e->vivas.push_back(v);
      if (e->vivas.size() > max_vivas) {
        vieja = e->vivas.front()->n;
        e->vivas.pop_front();
      }
    }
    if (vieja) g_object_unref(vieja);
    return json(nullptr);
  }

  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

}  // namespace

bool servidor_responde() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                            "org.freedesktop.Notifications", "GetServerInformation", nullptr,
                                            G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, espera_servidor_ms,
                                            nullptr, &error);
  g_object_unref(bus);
  if (!r) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(r);
  return true;
}

std::unique_ptr<Plugin> crear_plugin() { return std::make_unique<PluginNotificacion>(); }

}  // namespace skiro::plataforma::notificacion
