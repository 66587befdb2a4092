#pragma once
// The session in the credential store, the cache key, and the encrypted per-user cache.
// The commands (llavero/comandos.hpp) call these with the real store, folder, random source
// and test-mode switch; tests hand in their own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comun/tipos.hpp"
#include "llavero/cifrado.hpp"
#include "plataforma/credenciales.hpp"

namespace skiro::llavero {

// Same text as the bundle identifier, kept apart on purpose: the entries must not move
// if the configuration is ever renamed.
inline constexpr std::string_view kServicio = "com.dorem.skiroNusta";
inline constexpr std::string_view kCuentaSesion = "tolvek_sesion_skiro";
inline constexpr std::string_view kCuentaClave = "tolvek_cache_key";

inline constexpr std::size_t kMaxSesion = 65536;              // bytes of UTF-8
inline constexpr std::size_t kMaxCacheGuardar = 15728640;     // bytes of UTF-8
inline constexpr std::size_t kMinArchivoCache = kLargoNonce;  // bytes on disk
inline constexpr std::size_t kMaxArchivoCache = 20971520;     // bytes on disk
inline constexpr std::size_t kMaxUsuario = 80;

// A session too long for one entry keeps kMarcaLarga and its first piece in the session
// entry and the rest in numbered continuations of one of two series, "<account>_a1",
// "_a2", ... or "<account>_b1", ...; entry 1 of a series starts with the header line
// "NN:<sha256 of the session entry>:<sha256 of the whole text>\n". A save writes the
// series the stored text does not use, then the session entry, so a save that stops
// halfway leaves the old text readable. The mark tells a first piece from a whole text:
// a marked entry whose series is missing or does not add up is a damaged session, never
// handed back as text. (A text that itself starts with the mark is always kept in the
// long form.) No session within the size limit needs more continuations than this.
inline constexpr std::size_t kMaxContinuaciones = 64;
inline constexpr std::string_view kMarcaLarga = "\x1e";

using FuenteAleatoria = std::function<bool(std::span<std::uint8_t>)>;
using ResolverCarpeta = std::function<std::optional<std::filesystem::path>()>;

struct Entorno {
  plataforma::Llavero& almacen;
  FuenteAleatoria aleatorio;
  ResolverCarpeta carpeta;
  bool prueba = false;
  std::string servicio = std::string(kServicio);
  // Holds other copies of the program off the creation of the cache key while the value
  // it gives lives; nothing when that cannot be had. Empty: no one to hold off.
  std::function<std::shared_ptr<void>()> exclusion_clave = nullptr;
};

// The process's own: the system's credential store, getrandom, carpeta_aplicacion() and
// the test-mode switch as it stands now.
Entorno entorno_sistema();

// Session commands.
resultado<json> sesion_leer(const Entorno& e);
resultado<json> sesion_guardar(const Entorno& e, std::string_view valor);
// The save in two steps: the answer, settled once the new text is whole in the store (or has
// failed), and what is left to do after it (removing an earlier session's leftovers, best
// effort; nothing after a failure), so the page need not wait for the removal.
struct Guardado {
  resultado<json> respuesta;
  std::function<void()> despues;
};
Guardado sesion_escribir(const Entorno& e, std::string_view valor);
resultado<json> sesion_borrar(const Entorno& e);

// Get-or-create of the cache key. Never looks at the test mode. A new key is drawn and
// written under exclusion_clave and read back, so copies of the program that make their
// first cache save at once all use the one key that was stored.
resultado<Clave> clave_cache(const Entorno& e);

// Cache file of a user id, or "usuario_no_valido" / "carpeta_cache". Touches no file.
resultado<std::filesystem::path> ruta_cache(const Entorno& e, std::string_view user_id);

// Cache commands.
resultado<json> cache_leer(const Entorno& e, std::string_view user_id);
resultado<json> cache_guardar(const Entorno& e, std::string_view user_id, std::string_view valor);
resultado<json> cache_borrar(const Entorno& e, std::string_view user_id);

}  // namespace skiro::llavero
