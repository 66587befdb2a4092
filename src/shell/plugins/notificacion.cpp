#include "shell/plugins/notificacion.hpp"

#include <expected>
#include <mutex>
#include <tuple>
#include <vector>

#include "shell/argumentos.hpp"

namespace skiro::shell::notificacion {
namespace {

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

// The page's listener and the numbering of notifications; a click reaches the listener only
// while the plug-in that showed the notification exists.
struct Estado {
  std::mutex m;
  std::vector<Canal> oyentes;
  std::uint64_t siguiente = 1;

  void clic(const json& extra, std::uint64_t id) {
    json mensaje = {{"actionId", "default"}, {"extra", extra}, {"id", id}};
    std::vector<Canal> a_quien;
    {
      std::lock_guard g(m);
      a_quien = oyentes;
    }
    for (auto& c : a_quien) c.enviar(mensaje);
  }
};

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
  explicit PluginNotificacion(plataforma::Notificador& n) : notificador_(n) {}
  std::string_view nombre() const override { return "notification"; }
  std::string script_inicio() const override { return std::string(script_notification); }

  bool manejar(std::string_view comando, Llamada& llamada, Servicios& servicios) override {
    const json* args = std::get_if<json>(&llamada.carga);
    static const json vacio = json::object();
    if (!args || args->is_null()) args = &vacio;
    auto r = std::make_shared<Respuesta>(std::move(llamada.respuesta));

    if (comando == "is_permission_granted") {
      servicios.lanzar_bloqueante([r, &n = notificador_] { r->ok(n.disponible()); });
    } else if (comando == "request_permission") {
      servicios.lanzar_bloqueante([r, &n = notificador_] { r->ok(n.disponible() ? "granted" : "denied"); });
    } else if (comando == "notify") {
      auto aviso = leer_aviso(*args);
      if (!aviso) {
        rechazar_argumento(*r, llamada.nombre, aviso.error().clave, aviso.error().esperado, aviso.error().valor);
        return true;
      }
      servicios.lanzar_bloqueante([r, e = estado_, &n = notificador_, a = std::move(*aviso)]() mutable {
        auto& [titulo, cuerpo, extra] = a;
        std::uint64_t id;
        {
          std::lock_guard g(e->m);
          id = e->siguiente++;
        }
        bool hecho = n.mostrar(titulo, cuerpo, [debil = std::weak_ptr<Estado>(e), extra = std::move(extra), id] {
          if (auto vivo = debil.lock()) vivo->clic(extra, id);
        });
        if (hecho) {
          r->ok(nullptr);
        } else {
          r->error("notificacion_no_disponible");
        }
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
  plataforma::Notificador& notificador_;
  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

}  // namespace

std::unique_ptr<Plugin> crear_plugin(plataforma::Notificador& notificador) {
  return std::make_unique<PluginNotificacion>(notificador);
}

}  // namespace skiro::shell::notificacion
