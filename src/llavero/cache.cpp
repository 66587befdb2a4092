// The per-user offline cache: one AES-256-GCM file per user id in the application folder.
#include <openssl/crypto.h>

#include <array>
#include <memory>
#include <vector>

#include "comun/huella.hpp"
#include "comun/utf8.hpp"
#include "llavero/llavero.hpp"
#include "plataforma/archivos.hpp"

namespace skiro::llavero {

namespace {

using plataforma::FalloArchivo;

codigo_error palabra(std::string_view p) { return codigo_error(p); }

bool usuario_valido(std::string_view id) {
  if (id.empty() || id.size() > kMaxUsuario) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::filesystem::path ruta_temporal(const std::filesystem::path& ruta) {
  auto t = ruta;
  t += ".tmp";
  return t;
}

}  // namespace

resultado<std::filesystem::path> ruta_cache(const Entorno& e, std::string_view user_id) {
  if (!usuario_valido(user_id)) return std::unexpected(palabra("usuario_no_valido"));
  const auto carpeta = e.carpeta ? e.carpeta() : std::nullopt;
  if (!carpeta) return std::unexpected(palabra("carpeta_cache"));
  return *carpeta / (huella::sha256_hex(user_id) + ".cache");
}

resultado<json> cache_leer(const Entorno& e, std::string_view user_id) {
  const auto ruta = ruta_cache(e, user_id);
  if (!ruta) return std::unexpected(ruta.error());
  auto archivo = plataforma::leer_archivo(*ruta, kMaxArchivoCache);
  if (!archivo) {
    switch (archivo.error().tipo) {
      case FalloArchivo::no_existe: return json(nullptr);  // and the store stays untouched
      case FalloArchivo::demasiado_grande: return std::unexpected(palabra("cache_no_valida"));
      case FalloArchivo::redirigido:
      case FalloArchivo::no_disponible: break;
    }
    return std::unexpected(palabra("cache_no_disponible"));
  }
  std::string& texto = *archivo;
  if (texto.size() < kMinArchivoCache) return std::unexpected(palabra("cache_no_valida"));

  const auto clave = clave_cache(e);
  if (!clave) return std::unexpected(clave.error());
  // Decrypted in place, then the nonce is dropped from the front: one buffer of the
  // file's size is all the memory a read takes.
  const std::span<std::uint8_t> todo(reinterpret_cast<std::uint8_t*>(texto.data()), texto.size());
  if (todo.size() < kLargoNonce + kLargoTag) return std::unexpected(palabra("cache_no_valida"));
  const std::span<std::uint8_t> cuerpo = todo.subspan(kLargoNonce);
  std::array<std::uint8_t, kLargoNonce> nonce{};
  std::copy_n(todo.begin(), kLargoNonce, nonce.begin());
  if (!descifrar_gcm(*clave, nonce, cuerpo, cuerpo.first(cuerpo.size() - kLargoTag)))
    return std::unexpected(palabra("cache_no_valida"));
  texto.erase(0, kLargoNonce);
  texto.resize(texto.size() - kLargoTag);
  if (!utf8::valido(texto)) {
    OPENSSL_cleanse(texto.data(), texto.size());
    return std::unexpected(palabra("cache_no_valida"));
  }
  return json(std::move(texto));
}

resultado<json> cache_guardar(const Entorno& e, std::string_view user_id, std::string_view valor) {
  if (valor.size() > kMaxCacheGuardar) return std::unexpected(palabra("cache_demasiado_grande"));
  const auto ruta = ruta_cache(e, user_id);
  if (!ruta) return std::unexpected(ruta.error());
  // What cannot be read back as text is not saved: the read would refuse it anyway.
  if (!utf8::valido(valor)) return std::unexpected(palabra("cache_no_valida"));
  if (!plataforma::crear_carpeta_privada(ruta->parent_path())) return std::unexpected(palabra("carpeta_cache"));

  const auto clave = clave_cache(e);
  if (!clave) return std::unexpected(clave.error());

  // Not zero-filled: every byte is written below before the buffer is used.
  const std::size_t largo = kLargoNonce + valor.size() + kLargoTag;
  const auto archivo = std::make_unique_for_overwrite<std::uint8_t[]>(largo);
  const std::span<std::uint8_t> todo(archivo.get(), largo);
  // A nonce must never repeat under one key; without a sound random source nothing is written.
  if (!e.aleatorio || !e.aleatorio(todo.first(kLargoNonce))) return std::unexpected(palabra("cache_no_valida"));
  const std::span<const std::uint8_t> claro(reinterpret_cast<const std::uint8_t*>(valor.data()), valor.size());
  if (!cifrar_gcm(*clave, todo.first<kLargoNonce>(), claro, todo.subspan(kLargoNonce)))
    return std::unexpected(palabra("cache_no_valida"));

  if (!plataforma::reemplazar_archivo(*ruta, ruta_temporal(*ruta), todo))
    return std::unexpected(palabra("cache_no_disponible"));
  return json(nullptr);
}

resultado<json> cache_borrar(const Entorno& e, std::string_view user_id) {
  const auto ruta = ruta_cache(e, user_id);
  if (!ruta) return std::unexpected(ruta.error());
  if (!plataforma::borrar_archivo(*ruta)) return std::unexpected(palabra("cache_no_disponible"));
  return json(nullptr);
}

}  // namespace skiro::llavero
