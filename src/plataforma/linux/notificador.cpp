#include "plataforma/notificador.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "configuracion/activos.hpp"

namespace skiro::plataforma {
namespace {

constexpr int espera_servidor_ms = 2000;
// Notifications kept alive so their click still reaches us; a server that never closes them
// must not make us hold them forever.
constexpr std::size_t max_vivas = 64;

class NotificadorLibnotify;

struct Viva {
  NotifyNotification* n = nullptr;
  std::function<void()> al_clic;
  NotificadorLibnotify* dueno = nullptr;
};

class NotificadorLibnotify final : public Notificador {
 public:
  bool disponible() override;
  bool mostrar(const std::string& titulo, const std::string& cuerpo, std::function<void()> al_clic) override;

  void soltar(Viva* v) {
    std::lock_guard g(m_);
    auto it = std::ranges::find(vivas_, v);
    if (it == vivas_.end()) return;
    vivas_.erase(it);
    g_object_unref(v->n);  // frees v through the action's destroy notify
  }

 private:
  std::mutex libnotify_;  // libnotify's global state is not thread-safe: one caller at a time
  bool iniciado_ = false;
  std::mutex m_;
  std::deque<Viva*> vivas_;
};

void al_accion(NotifyNotification*, char* accion, gpointer datos) {
  auto* v = static_cast<Viva*>(datos);
  if (std::string_view(accion) == "default" && v->al_clic) v->al_clic();
}

void al_cerrar(NotifyNotification*, gpointer datos) {
  auto* v = static_cast<Viva*>(datos);
  v->dueno->soltar(v);
}

void borrar_viva(gpointer datos) { delete static_cast<Viva*>(datos); }

// The program's own icon goes with every notification as image data: no icon theme knows
// the program, and nothing of it is installed where a server could look for a file.
void poner_icono(NotifyNotification* n) {
  const auto icono = configuracion::tabla_activos().icono;
  if (icono.size() != 32 * 32 * 4) return;
  GBytes* b = g_bytes_new_static(icono.data(), icono.size());
  GdkPixbuf* p = gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  notify_notification_set_image_from_pixbuf(n, p);
  g_object_unref(p);
  g_bytes_unref(b);
}

bool NotificadorLibnotify::mostrar(const std::string& titulo, const std::string& cuerpo,
                                   std::function<void()> al_clic) {
  std::lock_guard g(libnotify_);
  if (!iniciado_) iniciado_ = notify_init("Skiro Nusta");
  if (!iniciado_) return false;

  auto* v = new Viva;
  v->al_clic = std::move(al_clic);
  v->dueno = this;
  v->n = notify_notification_new(titulo.c_str(), cuerpo.empty() ? nullptr : cuerpo.c_str(), nullptr);
  poner_icono(v->n);
  // The default action is the click on the notification's body; its label is rarely shown.
  notify_notification_add_action(v->n, "default", "Open", al_accion, v, borrar_viva);
  g_signal_connect(v->n, "closed", G_CALLBACK(al_cerrar), v);
  GError* error = nullptr;
  if (!notify_notification_show(v->n, &error)) {
    g_clear_error(&error);
    g_object_unref(v->n);
    return false;
  }
  NotifyNotification* vieja = nullptr;
  {
    std::lock_guard g2(m_);
    vivas_.push_back(v);
    if (vivas_.size() > max_vivas) {
      vieja = vivas_.front()->n;
      vivas_.pop_front();
    }
  }
  if (vieja) g_object_unref(vieja);
  return true;
}

bool NotificadorLibnotify::disponible() {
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

}  // namespace

Notificador& notificador_sistema() {
  // Lives until the process ends: a click may arrive from the main loop at any time.
  static auto* n = new NotificadorLibnotify;
  return *n;
}

}  // namespace skiro::plataforma
