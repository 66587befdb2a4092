// The real credential store with one collection locked and its unlock prompt never
// answered. It locks a collection and holds the prompter's bus names for a moment, so it runs
// alone (RUN_SERIAL), inside the private session of scripts/entorno-grafico.sh only.
#include <gtest/gtest.h>

#include <libsecret/secret.h>
#include "plataforma/linux/esquema_llavero.hpp"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/credenciales.hpp"

namespace {

using namespace skiro;

bool entorno_privado() {
  const char* v = std::getenv("SKIRO_ENTORNO_LISTO");
  return v != nullptr && std::string_view(v) == "1";
}

// Raw calls to the Secret Service on the session bus, for what libsecret does not offer a test:
// a collection of our own made without a prompt, locking it, holding the prompter's names.
GVariant* llamar(GDBusConnection* bus, const char* destino, const char* ruta, const char* interfaz, const char* metodo,
                 GVariant* args) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, destino, ruta, interfaz, metodo, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                            10000, nullptr, &err);
  if (err != nullptr) {
    ADD_FAILURE() << metodo << ": " << err->message;
    g_error_free(err);
  }
  return r;
}

constexpr const char* kSecretos = "org.freedesktop.secrets";
constexpr const char* kRutaServicio = "/org/freedesktop/secrets";

// A new collection with a password of its own, made without asking anyone; its object path.
std::string coleccion_propia(GDBusConnection* bus) {
  GVariant* sesion = llamar(bus, kSecretos, kRutaServicio, "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")));
  if (sesion == nullptr) return {};
  const gchar* ruta_sesion = nullptr;
  GVariant* salida = nullptr;
  g_variant_get(sesion, "(v&o)", &salida, &ruta_sesion);
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Collection.Label",
                        g_variant_new_string("bloqueo de prueba"));
  static const guchar clave[] = {'x'};
  GVariant* secreto =
      g_variant_new("(o@ay@ays)", ruta_sesion, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, clave, 1, 1), "text/plain");
  GVariant* r =
      llamar(bus, kSecretos, kRutaServicio, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
             "CreateWithMasterPassword", g_variant_new("(@a{sv}@(oayays))", g_variant_builder_end(&props), secreto));
  g_variant_unref(salida);
  g_variant_unref(sesion);
  if (r == nullptr) return {};
  const gchar* ruta = nullptr;
  g_variant_get(r, "(&o)", &ruta);
  std::string coleccion(ruta);
  g_variant_unref(r);
  return coleccion;
}

bool tomar_nombre(GDBusConnection* bus, const char* nombre) {
  GVariant* r = llamar(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                       g_variant_new("(su)", nombre, 4u /* do not queue */));
  if (r == nullptr) return false;
  guint32 respuesta = 0;
  g_variant_get(r, "(u)", &respuesta);
  g_variant_unref(r);
  return respuesta == 1;
}

// A locked store whose unlock prompt never completes (here: the prompter's names held by this
// process, which answers nothing) is a failure, not an absent entry: the front end would take
// it for a signed-out user and forget the cached profile; a sign-out would seem done while the
// session stays stored.
TEST(ServicioSecreto, AlmacenBloqueadoSinDesbloqueoEsUnFallo) {
  if (!entorno_privado()) GTEST_SKIP() << "run under scripts/entorno-grafico.sh (private keyring)";
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  ASSERT_NE(bus, nullptr) << (err ? err->message : "");
  const std::string coleccion = coleccion_propia(bus);
  ASSERT_FALSE(coleccion.empty());
  const std::string s = "com.dorem.skiroNusta.pruebas.bloqueo";
  SecretValue* v = secret_value_new("guardado", 8, "text/plain");
  ASSERT_TRUE(secret_password_store_binary_sync(skiro::plataforma::esquema_llavero(), coleccion.c_str(), "bloqueo", v,
                                                nullptr, &err, "service", s.c_str(), "account", "cuenta", nullptr))
      << (err ? err->message : "");
  secret_value_unref(v);
  auto& l = plataforma::llavero_sistema();
  const auto antes = l.leer(s, "cuenta");
  ASSERT_TRUE(antes && antes->has_value());
  ASSERT_EQ(**antes, "guardado");

  GVariant* r = llamar(bus, kSecretos, kRutaServicio, "org.freedesktop.Secret.Service", "Lock",
                       g_variant_new("(@ao)", g_variant_new_objv(std::array{coleccion.c_str()}.data(), 1)));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  ASSERT_TRUE(tomar_nombre(bus, "org.gnome.keyring.SystemPrompter"));
  ASSERT_TRUE(tomar_nombre(bus, "org.gnome.keyring.PrivatePrompter"));

  ASSERT_TRUE(l.guardar(s + ".otro", "cuenta", "abierto"));
  const auto otro = l.leer(s + ".otro", "cuenta");
  const auto ausente = l.leer(s + ".nada", "cuenta");
  // Entries elsewhere are not held back by a locked collection they are not in.
  EXPECT_TRUE(otro && otro->has_value());
  EXPECT_TRUE(ausente && !ausente->has_value());
  const auto leido = l.leer(s, "cuenta");
  EXPECT_FALSE(leido) << "read as " << (leido && leido->has_value() ? **leido : std::string("no entry"));
  const auto borrado = l.borrar(s, "cuenta");
  EXPECT_FALSE(borrado) << "delete answered " << (borrado && *borrado ? "removed" : "no entry");

  for (const char* n : {"org.gnome.keyring.SystemPrompter", "org.gnome.keyring.PrivatePrompter"}) {
    GVariant* x = llamar(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                         g_variant_new("(s)", n));
    if (x != nullptr) g_variant_unref(x);
  }
  GVariant* d = llamar(bus, kSecretos, coleccion.c_str(), "org.freedesktop.Secret.Collection", "Delete", nullptr);
  if (d != nullptr) g_variant_unref(d);
  g_object_unref(bus);
}

}  // namespace
