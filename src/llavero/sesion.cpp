// The session text and the cache key in the credential store.
#include <openssl/crypto.h>

#include <array>
#include <charconv>
#include <vector>
#include <string>

#include "lib/argumentos.hpp"
#include "llavero/hex.hpp"
#include "llavero/llavero.hpp"
#include "plataforma/fuente_aleatoria.hpp"
#include "plataforma/rutas.hpp"

namespace skiro::llavero {

namespace {

const codigo_error kCredencial = "credencial_no_disponible";

// "NN:<64 hex>\n" at the head of continuation entry _1.
constexpr std::size_t kLargoCabecera = 2 + 1 + 64 + 1;

std::string cuenta_continuacion(std::string_view cuenta, std::size_t i) {
  return std::string(cuenta) + "_" + std::to_string(i);
}

// Bytes of the longest prefix of a well-formed UTF-8 text that fits in `unidades`
// UTF-16 code units without splitting a character.
std::size_t prefijo_que_cabe(std::string_view s, std::size_t unidades) {
  std::size_t i = 0, u = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t largo = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    const std::size_t uu = largo == 4 ? 2 : 1;
    if (u + uu > unidades) break;
    u += uu;
    i += largo;
  }
  return i;
}

struct Cabecera {
  std::size_t continuaciones = 0;
  std::string huella;
};

std::optional<Cabecera> leer_cabecera(std::string_view t) {
  if (t.size() < kLargoCabecera || t[2] != ':' || t[kLargoCabecera - 1] != '\n') return std::nullopt;
  Cabecera c;
  const auto [fin, ec] = std::from_chars(t.data(), t.data() + 2, c.continuaciones);
  if (ec != std::errc{} || fin != t.data() + 2) return std::nullopt;
  if (c.continuaciones < 1 || c.continuaciones > kMaxContinuaciones) return std::nullopt;
  c.huella = std::string(t.substr(3, 64));
  return c;
}

std::string escribir_cabecera(std::size_t continuaciones, std::string_view huella) {
  std::string c;
  c.push_back(static_cast<char>('0' + continuaciones / 10));
  c.push_back(static_cast<char>('0' + continuaciones % 10));
  c += ':';
  c += huella;
  c += '\n';
  return c;
}

// Removes continuation entries from `desde` on, up to the first that is already gone.
// Best effort: a leftover is never read, because the header of _1 names its text.
void limpiar_continuaciones(const Entorno& e, std::size_t desde) {
  for (std::size_t i = desde; i <= kMaxContinuaciones; ++i) {
    const auto r = e.almacen.borrar(e.servicio, cuenta_continuacion(kCuentaSesion, i));
    if (!r || !*r) return;
  }
}

void limpiar(std::string& s) {
  OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace

Entorno entorno_sistema() {
  return Entorno{plataforma::llavero_sistema(), plataforma::bytes_aleatorios, plataforma::carpeta_aplicacion,
                 en_prueba(), std::string(kServicio)};
}

resultado<json> sesion_leer(const Entorno& e) {
  if (e.prueba) return json(nullptr);
  auto primera = e.almacen.leer(e.servicio, kCuentaSesion);
  if (!primera) return std::unexpected(kCredencial);
  if (!primera->has_value()) return json(nullptr);
  std::string& texto = **primera;

  auto segunda = e.almacen.leer(e.servicio, cuenta_continuacion(kCuentaSesion, 1));
  if (!segunda) return std::unexpected(kCredencial);
  if (!segunda->has_value()) return json(std::move(texto));
  const auto cabecera = leer_cabecera(**segunda);
  if (!cabecera) return json(std::move(texto));

  std::string completo = texto + segunda->value().substr(kLargoCabecera);
  for (std::size_t i = 2; i <= cabecera->continuaciones; ++i) {
    auto r = e.almacen.leer(e.servicio, cuenta_continuacion(kCuentaSesion, i));
    if (!r) return std::unexpected(kCredencial);
    if (!r->has_value()) {
      limpiar(completo);
      return json(std::move(texto));
    }
    completo += **r;
  }
  // Continuations that do not belong to the first entry are leftovers of a save that a
  // later single-entry save replaced, or that stopped halfway: the first entry stands.
  if (completo.size() > kMaxSesion || huella_sha256(completo) != cabecera->huella) {
    limpiar(completo);
    return json(std::move(texto));
  }
  return json(std::move(completo));
}

resultado<json> sesion_guardar(const Entorno& e, std::string_view valor) {
  if (e.prueba) return std::unexpected(codigo_error("sin_cuentas_en_prueba"));
  if (valor.size() > kMaxSesion) return std::unexpected(codigo_error("sesion_no_valida"));
  const auto unidades = plataforma::unidades_utf16(valor);
  if (!unidades) return std::unexpected(kCredencial);  // the store keeps text only

  if (*unidades <= plataforma::kLimiteUnidadesUtf16) {
    if (!e.almacen.guardar(e.servicio, kCuentaSesion, valor)) return std::unexpected(kCredencial);
    limpiar_continuaciones(e, 1);
    return json(nullptr);
  }

  // Too long for one entry: the first piece in the session entry, the rest in
  // continuations. These are written first and the session entry last, so until that
  // last write the reader still finds the old first entry, which the new header does
  // not match.
  const std::size_t largo0 = prefijo_que_cabe(valor, plataforma::kLimiteUnidadesUtf16);
  std::vector<std::string_view> piezas;
  std::string_view resto = valor.substr(largo0);
  while (!resto.empty()) {
    const std::size_t lugar = plataforma::kLimiteUnidadesUtf16 - (piezas.empty() ? kLargoCabecera : 0);
    const std::size_t n = prefijo_que_cabe(resto, lugar);
    piezas.push_back(resto.substr(0, n));
    resto.remove_prefix(n);
  }
  if (piezas.size() > kMaxContinuaciones) return std::unexpected(kCredencial);  // unreachable within the limit

  for (std::size_t i = piezas.size(); i >= 1; --i) {
    std::string contenido(piezas[i - 1]);
    if (i == 1) contenido = escribir_cabecera(piezas.size(), huella_sha256(valor)) + contenido;
    const bool ok = e.almacen.guardar(e.servicio, cuenta_continuacion(kCuentaSesion, i), contenido).has_value();
    limpiar(contenido);
    if (!ok) return std::unexpected(kCredencial);
  }
  if (!e.almacen.guardar(e.servicio, kCuentaSesion, valor.substr(0, largo0))) return std::unexpected(kCredencial);
  limpiar_continuaciones(e, piezas.size() + 1);
  return json(nullptr);
}

resultado<json> sesion_borrar(const Entorno& e) {
  if (e.prueba) return json(nullptr);
  if (!e.almacen.borrar(e.servicio, kCuentaSesion)) return std::unexpected(kCredencial);
  // Sweep every continuation, not only up to the first gap: sign-out must leave no piece
  // of a token behind, even after an earlier clean-up stopped halfway.
  bool ok = true;
  for (std::size_t i = 1; i <= kMaxContinuaciones; ++i) {
    if (!e.almacen.borrar(e.servicio, cuenta_continuacion(kCuentaSesion, i))) ok = false;
  }
  if (!ok) return std::unexpected(kCredencial);
  return json(nullptr);
}

resultado<Clave> clave_cache(const Entorno& e) {
  auto leida = e.almacen.leer(e.servicio, kCuentaClave);
  if (!leida) return std::unexpected(kCredencial);
  std::string texto;
  if (leida->has_value()) {
    texto = std::move(**leida);
  } else {
    std::array<std::uint8_t, kLargoClave> nuevos{};
    const bool ok = e.aleatorio && e.aleatorio(nuevos);
    if (ok) texto = hex_minusculas(nuevos);
    OPENSSL_cleanse(nuevos.data(), nuevos.size());
    // No key from a failed draw: a weak or zero key would be worse than none.
    if (!ok) return std::unexpected(kCredencial);
    if (!e.almacen.guardar(e.servicio, kCuentaClave, texto)) {
      limpiar(texto);
      return std::unexpected(kCredencial);
    }
  }
  auto bytes = texto.size() == 2 * kLargoClave ? desde_hex(texto) : std::nullopt;
  limpiar(texto);
  if (!bytes) return std::unexpected(codigo_error("clave_cache_no_valida"));
  Clave clave;
  std::copy(bytes->begin(), bytes->end(), clave.bytes.begin());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return clave;
}

}  // namespace skiro::llavero
