/*
 * Reads, writes and deletes text entries in the user's Secret Service through libsecret's blocking
 * calls, and holds the checks that guard them. Each operation first tests the names, and a write
 * also tests the text, so a refused request never reaches the store. Lookup, store and clear share
 * one schema and the same two attributes, which is how a later call finds what an earlier one
 * saved. The size check rests on a strict UTF-8 decoder that counts UTF-16 units without
 * converting the text.
 */
#include "plataforma/credenciales.hpp"
#include "plataforma/esquema_llavero.hpp"

#include <libsecret/secret.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace skiro::plataforma {

namespace {

// The store's own limits for a generic entry's names, in bytes of UTF-8.
constexpr std::size_t kMaxCuenta = 513;
constexpr std::size_t kMaxDestino = 32767;


// Owns a GError and drops its text: only "it failed" leaves this file.
struct Error {
  // Must start null: GLib expects an empty error slot and fills it only on failure.
  GError* e = nullptr;
  ~Error() {
    if (e != nullptr) g_error_free(e);
  }
  bool hay() const { return e != nullptr; }
};

class LlaveroSecretService final : public Llavero {
 public:
  std::expected<std::optional<std::string>, FalloCredencial> leer(std::string_view servicio,
                                                                  std::string_view cuenta) override {
    if (!nombres_validos(servicio, cuenta)) return std::unexpected(FalloCredencial{});
    // A string_view need not end in a zero byte, and libsecret takes C strings, hence the copies.
    const std::string s(servicio), c(cuenta);
    Error err;
    SecretValue* v = secret_password_lookup_binary_sync(esquema_llavero(), nullptr, &err.e, "service", s.c_str(),
                                                         "account", c.c_str(), nullptr);
    if (err.hay()) {
      if (v != nullptr) secret_value_unref(v);
      return std::unexpected(FalloCredencial{});
    }
    // Null without an error means no such entry. The error is tested first, since a failed lookup
    // also gives null.
    if (v == nullptr) return std::optional<std::string>{};
    gsize largo = 0;
    const gchar* datos = secret_value_get(v, &largo);
    // The bytes belong to the value, so they are copied before it is released; the explicit length
    // keeps text after a U+0000.
    std::string texto(datos != nullptr ? datos : "", datos != nullptr ? largo : 0);
    secret_value_unref(v);
    // What the store gives back must be text as we write it; anything else is damage.
    if (!utf8_valido(texto)) return std::unexpected(FalloCredencial{});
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
    const gboolean ok = secret_password_store_binary_sync(esquema_llavero(), SECRET_COLLECTION_DEFAULT, etiqueta.c_str(),
                                                          v, nullptr, &err.e, "service", s.c_str(), "account",
                                                          c.c_str(), nullptr);
    // Released before the result is examined, so success and failure both drop our reference.
    secret_value_unref(v);
    if (err.hay() || !ok) return std::unexpected(FalloCredencial{});
    return {};
  }

  std::expected<bool, FalloCredencial> borrar(std::string_view servicio, std::string_view cuenta) override {
    if (!nombres_validos(servicio, cuenta)) return std::unexpected(FalloCredencial{});
    const std::string s(servicio), c(cuenta);
    Error err;
    const gboolean quitado =
        secret_password_clear_sync(esquema_llavero(), nullptr, &err.e, "service", s.c_str(), "account", c.c_str(), nullptr);
    // A clear that fails also returns FALSE, so without this test a failure would pass for "there
    // was none".
    if (err.hay()) return std::unexpected(FalloCredencial{});
    return quitado != FALSE;
  }
};

}  // namespace

const SecretSchema* esquema_llavero() {
  // Built once, on first use, and alive until the process ends, so the pointer can be handed out
  // freely. With no flags set, lookups match the schema name too: changing it would hide entries
  // already stored.
  static const SecretSchema s = [] {
    SecretSchema e{};
    e.name = "com.dorem.skiroNusta.llavero";
    e.flags = SECRET_SCHEMA_NONE;
    e.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    e.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    e.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return e;
  }();
  return &s;
}

Llavero& llavero_sistema() {
  static LlaveroSecretService l;
  return l;
}

std::optional<std::size_t> unidades_utf16(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0, unidades = 0;
  while (i < n) {
    // ASCII runs are the common case (JSON): take them eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t bloque;
      // memcpy reads eight bytes at any alignment. The mask tests the top bit of each, so byte
      // order does not matter.
      std::memcpy(&bloque, p + i, 8);
      if ((bloque & 0x8080808080808080ULL) == 0) {
        i += 8;
        unidades += 8;
        continue;
      }
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      ++unidades;
      continue;
    }
    std::size_t largo;
    std::uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
      largo = 2;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      largo = 3;
      cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      largo = 4;
      cp = b & 0x07u;
    } else {
      return std::nullopt;  // continuation byte first, overlong lead (C0, C1) or past F4
    }
    if (i + largo > n) return std::nullopt;
    for (std::size_t k = 1; k < largo; ++k) {
      const unsigned char c = p[i + k];
      if ((c & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, one unit.
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Refuses overlong forms and values past Unicode's end: E0 80 80 decodes to 0, and F4 90 80 80
    // to 0x110000.
    if ((largo == 3 && cp < 0x800) || (largo == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return std::nullopt;
    if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;  // surrogates are not characters
    // Beyond U+FFFF, UTF-16 needs a surrogate pair, so F0 9F 98 80 (U+1F600) counts as two.
    unidades += (cp >= 0x10000) ? 2 : 1;
    i += largo;
  }
  return unidades;
}

bool nombres_validos(std::string_view servicio, std::string_view cuenta) {
  // The size of account, dot and service, the label guardar() builds. A 513-byte account leaves
  // 32,253 bytes for the service.
  const std::size_t destino = cuenta.size() + 1 + servicio.size();
  return !servicio.empty() && !cuenta.empty() && cuenta.size() <= kMaxCuenta && destino <= kMaxDestino &&
         utf8_valido(servicio) && utf8_valido(cuenta);
}

bool texto_cabe(std::string_view texto) {
  const auto u = unidades_utf16(texto);
  // Counts units, not bytes: 1,280 ASCII letters fit, but only 640 characters beyond U+FFFF.
  // Malformed UTF-8 has no count and is refused.
  return u.has_value() && *u <= kLimiteUnidadesUtf16;
}

}  // namespace skiro::plataforma
