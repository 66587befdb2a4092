// The store's list of matching paths (below) is in the part of the library's API it marks
// as subject to change.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include "plataforma/credenciales.hpp"

#include "comun/utf8.hpp"
#include "plataforma/linux/esquema_llavero.hpp"

#include <libsecret/secret.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace skiro::plataforma {

namespace {

// The store's own limits for a generic entry's names, in bytes of UTF-8.
constexpr std::size_t kMaxCuenta = 513;
constexpr std::size_t kMaxDestino = 32767;

// Owns a GError and drops its text: only "it failed" leaves this file.
struct Error {
  GError* e = nullptr;
  ~Error() {
    if (e != nullptr) g_error_free(e);
  }
  bool hay() const { return e != nullptr; }
};

// Owns the items of a search.
struct Lista {
  GList* l = nullptr;
  explicit Lista(GList* x) : l(x) {}
  Lista(Lista&& o) noexcept : l(std::exchange(o.l, nullptr)) {}
  Lista(const Lista&) = delete;
  Lista& operator=(const Lista&) = delete;
  Lista& operator=(Lista&&) = delete;
  ~Lista() { g_list_free_full(l, g_object_unref); }
};

// The entry's items after asking the store to unlock them (it may ask the user). A plain lookup
// or clear answers "no entry" when the store stays locked because its unlock prompt was
// cancelled: a locked store would pass for a signed-out user. An item still locked afterwards
// is a failure instead.
std::expected<Lista, FalloCredencial> desbloqueados(const std::string& s, const std::string& c, int mas) {
  GHashTable* atributos =
      secret_attributes_build(esquema_llavero(), "service", s.c_str(), "account", c.c_str(), nullptr);
  if (atributos == nullptr) return std::unexpected(FalloCredencial{});
  Error err;
  Lista lista(secret_service_search_sync(nullptr, esquema_llavero(), atributos,
                                         static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | mas), nullptr, &err.e));
  // Now and then the store's search by schema misses an item of a locked collection and comes
  // back empty without an error; its list of paths matched on service and account alone
  // still names it among the locked ones. An entry the store holds but did not give is not
  // absent. Only an empty answer pays for the second look-up.
  bool retenido = false;
  if (!err.hay() && lista.l == nullptr) {
    SecretService* servicio = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err.e);
    if (servicio != nullptr) {
      gchar** abiertos = nullptr;
      gchar** cerrados = nullptr;
      secret_service_search_for_dbus_paths_sync(servicio, nullptr, atributos, nullptr, &abiertos, &cerrados, &err.e);
      retenido = cerrados != nullptr && cerrados[0] != nullptr;
      g_strfreev(abiertos);
      g_strfreev(cerrados);
      g_object_unref(servicio);
    }
  }
  g_hash_table_unref(atributos);
  if (err.hay() || retenido) return std::unexpected(FalloCredencial{});
  for (GList* i = lista.l; i != nullptr; i = i->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(i->data))) return std::unexpected(FalloCredencial{});
  }
  return lista;
}

class LlaveroSecretService final : public Llavero {
 public:
  std::expected<std::optional<std::string>, FalloCredencial> leer(std::string_view servicio,
                                                                  std::string_view cuenta) override {
    if (!nombres_validos(servicio, cuenta)) return std::unexpected(FalloCredencial{});
    const std::string s(servicio), c(cuenta);
    auto items = desbloqueados(s, c, SECRET_SEARCH_LOAD_SECRETS);
    if (!items) return std::unexpected(FalloCredencial{});
    if (items->l == nullptr) return std::optional<std::string>{};
    SecretValue* v = secret_item_get_secret(static_cast<SecretItem*>(items->l->data));
    if (v == nullptr) return std::unexpected(FalloCredencial{});
    gsize largo = 0;
    const gchar* datos = secret_value_get(v, &largo);
    std::string texto(datos != nullptr ? datos : "", datos != nullptr ? largo : 0);
    secret_value_unref(v);
    // What the store gives back must be text as we write it; anything else is damage.
    if (!utf8::valido(texto)) return std::unexpected(FalloCredencial{});
    return std::optional<std::string>(std::move(texto));
  }

  std::expected<void, FalloCredencial> guardar(std::string_view servicio, std::string_view cuenta,
                                               std::string_view texto) override {
    if (!nombres_validos(servicio, cuenta) || !texto_cabe(texto)) return std::unexpected(FalloCredencial{});
    const std::string s(servicio), c(cuenta);
    const std::string etiqueta = c + "." + s;
    // Binary form so a text holding U+0000 is kept whole.
    SecretValue* v = secret_value_new(texto.data(), static_cast<gssize>(texto.size()), "text/plain");
    Error err;
    const gboolean ok =
        secret_password_store_binary_sync(esquema_llavero(), SECRET_COLLECTION_DEFAULT, etiqueta.c_str(), v, nullptr,
                                          &err.e, "service", s.c_str(), "account", c.c_str(), nullptr);
    secret_value_unref(v);
    if (err.hay() || !ok) return std::unexpected(FalloCredencial{});
    return {};
  }

  std::expected<bool, FalloCredencial> borrar(std::string_view servicio, std::string_view cuenta) override {
    if (!nombres_validos(servicio, cuenta)) return std::unexpected(FalloCredencial{});
    const std::string s(servicio), c(cuenta);
    if (!desbloqueados(s, c, SECRET_SEARCH_ALL)) return std::unexpected(FalloCredencial{});
    Error err;
    const gboolean quitado = secret_password_clear_sync(esquema_llavero(), nullptr, &err.e, "service", s.c_str(),
                                                        "account", c.c_str(), nullptr);
    if (err.hay()) return std::unexpected(FalloCredencial{});
    return quitado != FALSE;
  }
};

}  // namespace

const SecretSchema* esquema_llavero() {
  static const SecretSchema s = [] {
    SecretSchema e{};
    e.name = "com.dorem.skiroNusta.llavero";
    e.flags = SECRET_SCHEMA_NONE;
    e.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    e.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    e.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return e;
  }();
  return &s;
}

Llavero& llavero_sistema() {
  static LlaveroSecretService l;
  return l;
}

void preparar_llavero_sistema() {
  // Every later call uses the same service object; a failure here is met again by the read.
  std::thread([] {
    if (SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr)) g_object_unref(s);
  }).detach();
}

bool nombres_validos(std::string_view servicio, std::string_view cuenta) {
  const std::size_t destino = cuenta.size() + 1 + servicio.size();
  return !servicio.empty() && !cuenta.empty() && cuenta.size() <= kMaxCuenta && destino <= kMaxDestino &&
         utf8::valido(servicio) && utf8::valido(cuenta);
}

bool texto_cabe(std::string_view texto) {
  const auto u = utf8::unidades_utf16(texto);
  return u.has_value() && *u <= kLimiteUnidadesUtf16;
}

}  // namespace skiro::plataforma
