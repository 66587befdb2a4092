// The session text and the cache key in the credential store.
#include <openssl/crypto.h>

#include <array>
#include <charconv>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comun/hex.hpp"
#include "comun/huella.hpp"
#include "comun/linea_ordenes.hpp"
#include "comun/utf8.hpp"
#include "llavero/llavero.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/fuente_aleatoria.hpp"
#include "plataforma/rutas.hpp"

namespace skiro::llavero {

namespace {

const codigo_error kCredencial = "credencial_no_disponible";

// "NN:<64 hex>:<64 hex>\n" at the head of continuation 1 of a series.
constexpr std::size_t kLargoCabecera = 2 + 1 + 64 + 1 + 64 + 1;
constexpr std::array<char, 2> kSeries = {'a', 'b'};

std::string cuenta_continuacion(char serie, std::size_t i) {
  return std::string(kCuentaSesion) + "_" + serie + std::to_string(i);
}

struct Cabecera {
  std::size_t continuaciones = 0;
  std::string huella_primera;
  std::string huella_total;
};

std::optional<Cabecera> leer_cabecera(std::string_view t) {
  if (t.size() < kLargoCabecera || t[2] != ':' || t[67] != ':' || t[kLargoCabecera - 1] != '\n') return std::nullopt;
  Cabecera c;
  const auto [fin, ec] = std::from_chars(t.data(), t.data() + 2, c.continuaciones);
  if (ec != std::errc{} || fin != t.data() + 2) return std::nullopt;
  if (c.continuaciones < 1 || c.continuaciones > kMaxContinuaciones) return std::nullopt;
  c.huella_primera = std::string(t.substr(3, 64));
  c.huella_total = std::string(t.substr(68, 64));
  return c;
}

std::string escribir_cabecera(std::size_t continuaciones, std::string_view primera, std::string_view total) {
  std::string c;
  c.push_back(static_cast<char>('0' + continuaciones / 10));
  c.push_back(static_cast<char>('0' + continuaciones % 10));
  c += ':';
  c += huella::sha256_hex(primera);
  c += ':';
  c += huella::sha256_hex(total);
  c += '\n';
  return c;
}

void limpiar(std::string& s) {
  OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

struct Lectura {
  std::optional<std::string> texto;  // nothing: no session
  int serie = -1;                    // the series that holds the rest, if any
};

enum class Estado { entera, danada };

// One look at the store: the session entry joined with the series whose header names it
// and whose pieces add up to the header's digest. Continuations that match nothing are
// leftovers of a save that stopped halfway or of a shorter text saved since. A marked
// entry without such a series is damaged (a continuation gone, or overwritten by another
// copy of the program saving at the same time).
resultado<std::pair<Estado, Lectura>> mirar_sesion(const Entorno& e) {
  auto primera = e.almacen.leer(e.servicio, kCuentaSesion);
  if (!primera) return std::unexpected(kCredencial);
  if (!primera->has_value()) return std::pair{Estado::entera, Lectura{}};
  std::string& cabeza = **primera;
  const bool marcada = cabeza.starts_with(kMarcaLarga);
  // A header names the digest of a marked first entry only: an unmarked one is whole as it
  // stands, whatever continuations are left over (one search instead of three).
  if (!marcada) return std::pair{Estado::entera, Lectura{std::move(cabeza), -1}};
  const std::string huella_cabeza = huella::sha256_hex(cabeza);
  for (std::size_t s = 0; s < kSeries.size(); ++s) {
    auto uno = e.almacen.leer(e.servicio, cuenta_continuacion(kSeries[s], 1));
    if (!uno) return std::unexpected(kCredencial);
    if (!uno->has_value()) continue;
    const auto cab = leer_cabecera(**uno);
    if (!cab || cab->huella_primera != huella_cabeza) continue;
    std::string completo = cabeza.substr(kMarcaLarga.size()) + uno->value().substr(kLargoCabecera);
    bool entero = true;
    for (std::size_t i = 2; i <= cab->continuaciones && entero; ++i) {
      auto r = e.almacen.leer(e.servicio, cuenta_continuacion(kSeries[s], i));
      if (!r) return std::unexpected(kCredencial);
      if (r->has_value()) {
        completo += **r;
      } else {
        entero = false;
      }
    }
    if (entero && completo.size() <= kMaxSesion && huella::sha256_hex(completo) == cab->huella_total) {
      limpiar(cabeza);
      return std::pair{Estado::entera, Lectura{std::move(completo), static_cast<int>(s)}};
    }
    limpiar(completo);
  }
  limpiar(cabeza);
  return std::pair{Estado::danada, Lectura{}};
}

// The stored session, whole. A damaged one is looked at once more after a moment, for
// another copy's save in flight; still damaged, it is a failure.
resultado<Lectura> leer_sesion(const Entorno& e) {
  for (int intento = 0;; ++intento) {
    auto m = mirar_sesion(e);
    if (!m) return std::unexpected(m.error());
    if (m->first == Estado::entera) return std::move(m->second);
    if (intento == 1) return std::unexpected(kCredencial);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Removes continuations of a series from `desde` on, up to the first that is gone.
bool borrar_cola(const Entorno& e, char serie, std::size_t desde) {
  for (std::size_t i = desde; i <= kMaxContinuaciones; ++i) {
    const auto r = e.almacen.borrar(e.servicio, cuenta_continuacion(serie, i));
    if (!r) return false;
    if (!*r) return true;
  }
  return true;
}

// Removes a whole series: the entries its header counts, last first, so a removal that
// stops halfway keeps the header for the next try; then any longer tail.
bool borrar_serie(const Entorno& e, char serie) {
  const auto uno = e.almacen.leer(e.servicio, cuenta_continuacion(serie, 1));
  if (!uno) return false;
  std::size_t n = 0;
  if (uno->has_value()) {
    const auto cab = leer_cabecera(**uno);
    n = cab ? cab->continuaciones : 1;
  }
  for (std::size_t i = n; i >= 1; --i) {
    if (!e.almacen.borrar(e.servicio, cuenta_continuacion(serie, i))) return false;
  }
  return borrar_cola(e, serie, n + 1);
}

}  // namespace

Entorno entorno_sistema() {
  auto exclusion = []() -> std::shared_ptr<void> {
    const auto carpeta = plataforma::carpeta_aplicacion();
    if (!carpeta) return nullptr;
    auto b = plataforma::BloqueoArchivo::tomar(*carpeta / ".tolvek_cache_key.lock");
    if (!b) return nullptr;
    return std::make_shared<plataforma::BloqueoArchivo>(std::move(*b));
  };
  return Entorno{plataforma::llavero_sistema(),  plataforma::bytes_aleatorios,
                 plataforma::carpeta_aplicacion, en_prueba(),
                 std::string(kServicio),         exclusion};
}

resultado<json> sesion_leer(const Entorno& e) {
  if (e.prueba) return json(nullptr);
  auto l = leer_sesion(e);
  if (!l) return std::unexpected(l.error());
  if (!l->texto) return json(nullptr);
  return json(std::move(*l->texto));
}

Guardado sesion_escribir(const Entorno& e, std::string_view valor) {
  if (e.prueba) return {std::unexpected(codigo_error("sin_cuentas_en_prueba")), nullptr};
  if (valor.size() > kMaxSesion) return {std::unexpected(codigo_error("sesion_no_valida")), nullptr};
  const auto unidades = utf8::unidades_utf16(valor);
  if (!unidades) return {std::unexpected(kCredencial), nullptr};  // the store keeps text only

  if (*unidades <= plataforma::kLimiteUnidadesUtf16 && !valor.starts_with(kMarcaLarga)) {
    if (!e.almacen.guardar(e.servicio, kCuentaSesion, valor)) return {std::unexpected(kCredencial), nullptr};
    // Best effort: leftovers are never read, the new first entry matches no header.
    return {json(nullptr), [e] {
              for (char serie : kSeries) (void)borrar_serie(e, serie);
            }};
  }

  // The series the stored text uses stays untouched until the new first piece is in. A
  // damaged stored session has nothing worth keeping: either series will do.
  auto actual = mirar_sesion(e);
  if (!actual) return {std::unexpected(actual.error()), nullptr};
  if (actual->second.texto) limpiar(*actual->second.texto);
  const char serie = kSeries[actual->second.serie == 0 ? 1 : 0];
  const char otra = serie == kSeries[0] ? kSeries[1] : kSeries[0];

  const std::string_view primera =
      valor.substr(0, utf8::prefijo_que_cabe(valor, plataforma::kLimiteUnidadesUtf16 - kMarcaLarga.size()));
  std::string cabeza = std::string(kMarcaLarga) + std::string(primera);
  std::vector<std::string_view> piezas;
  std::string_view resto = valor.substr(primera.size());
  while (!resto.empty() || piezas.empty()) {
    const std::size_t lugar = plataforma::kLimiteUnidadesUtf16 - (piezas.empty() ? kLargoCabecera : 0);
    const std::size_t n = utf8::prefijo_que_cabe(resto, lugar);
    piezas.push_back(resto.substr(0, n));
    resto.remove_prefix(n);
  }
  if (piezas.size() > kMaxContinuaciones)
    return {std::unexpected(kCredencial), nullptr};  // unreachable within the limit

  // Last piece first and the header last, so a header is only ever found with every
  // piece it counts already in place.
  for (std::size_t i = piezas.size(); i >= 1; --i) {
    std::string contenido(piezas[i - 1]);
    if (i == 1) contenido.insert(0, escribir_cabecera(piezas.size(), cabeza, valor));
    const bool ok = e.almacen.guardar(e.servicio, cuenta_continuacion(serie, i), contenido).has_value();
    limpiar(contenido);
    if (!ok) {
      limpiar(cabeza);
      return {std::unexpected(kCredencial), nullptr};
    }
  }
  const bool escrita = e.almacen.guardar(e.servicio, kCuentaSesion, cabeza).has_value();
  limpiar(cabeza);
  if (!escrita) return {std::unexpected(kCredencial), nullptr};
  return {json(nullptr), [e, serie, otra, n = piezas.size()] {
            (void)borrar_cola(e, serie, n + 1);
            (void)borrar_serie(e, otra);
          }};
}

resultado<json> sesion_guardar(const Entorno& e, std::string_view valor) {
  auto g = sesion_escribir(e, valor);
  if (g.despues) g.despues();
  return g.respuesta;
}

resultado<json> sesion_borrar(const Entorno& e) {
  if (e.prueba) return json(nullptr);
  if (!e.almacen.borrar(e.servicio, kCuentaSesion)) return std::unexpected(kCredencial);
  // The session is gone once its entry is: its continuations can no longer be read as
  // one. Sign-out still removes every piece of a token it can; what it cannot goes with
  // the next save or sign-out.
  for (char serie : kSeries) (void)borrar_serie(e, serie);
  return json(nullptr);
}

resultado<Clave> clave_cache(const Entorno& e) {
  auto leida = e.almacen.leer(e.servicio, kCuentaClave);
  if (!leida) return std::unexpected(kCredencial);
  std::shared_ptr<void> exclusion;
  if (!leida->has_value()) {
    // Another copy may be drawing one right now: only one draw may reach the store.
    if (e.exclusion_clave) {
      exclusion = e.exclusion_clave();
      if (!exclusion) return std::unexpected(kCredencial);
      leida = e.almacen.leer(e.servicio, kCuentaClave);
      if (!leida) return std::unexpected(kCredencial);
    }
  }
  if (!leida->has_value()) {
    std::array<std::uint8_t, kLargoClave> nuevos{};
    const bool ok = e.aleatorio && e.aleatorio(nuevos);
    std::string nuevo;
    if (ok) nuevo = hex::codificar(nuevos);
    OPENSSL_cleanse(nuevos.data(), nuevos.size());
    // No key from a failed draw: a weak or zero key would be worse than none.
    if (!ok) return std::unexpected(kCredencial);
    const bool escrita = e.almacen.guardar(e.servicio, kCuentaClave, nuevo).has_value();
    limpiar(nuevo);
    if (!escrita) return std::unexpected(kCredencial);
    // The key is what the store holds, not what was drawn.
    leida = e.almacen.leer(e.servicio, kCuentaClave);
    if (!leida || !leida->has_value()) return std::unexpected(kCredencial);
  }
  exclusion.reset();
  std::string texto = std::move(**leida);
  auto bytes = texto.size() == 2 * kLargoClave ? hex::decodificar(texto) : std::nullopt;
  limpiar(texto);
  if (!bytes) return std::unexpected(codigo_error("clave_cache_no_valida"));
  Clave clave;
  std::copy(bytes->begin(), bytes->end(), clave.bytes.begin());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return clave;
}

}  // namespace skiro::llavero
