/*
 * Computes SHA-256 through OpenSSL's EVP calls, piece by piece or in one go. A Sha256 opens its
 * context when built, agregar feeds it and terminar closes it; the free functions need no object.
 * A failed digest call or an unexpected length throws, so no partial digest is returned.
 */
#include "comun/huella.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "comun/hex.hpp"

namespace skiro::huella {

struct Sha256::Estado {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Estado() {
    // Only a broken crypto library fails here; there is no sound digest to give.
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
      // The destructor does not run when the constructor throws, so the context is freed here; a
      // null one is accepted.
      EVP_MD_CTX_free(ctx);
      throw std::runtime_error("sha256");
    }
  }
  ~Estado() { EVP_MD_CTX_free(ctx); }
  Estado(const Estado&) = delete;
  Estado& operator=(const Estado&) = delete;
};

Sha256::Sha256() : e_(std::make_unique<Estado>()) {}
// Defaulted here, where Estado is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

// Moving from a Sha256 leaves e_ null, so a moved-from value must not be fed or finished.
void Sha256::agregar(std::span<const std::uint8_t> datos) {
  if (EVP_DigestUpdate(e_->ctx, datos.data(), datos.size()) != 1) throw std::runtime_error("sha256");
}

void Sha256::agregar(std::string_view datos) {
  agregar(std::span(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size()));
}

Sha256Bytes Sha256::terminar() {
  Sha256Bytes r{};
  unsigned int largo = 0;
  if (EVP_DigestFinal_ex(e_->ctx, r.data(), &largo) != 1 || largo != r.size()) throw std::runtime_error("sha256");
  return r;
}

std::string Sha256::terminar_hex() { return hex::codificar(terminar()); }

Sha256Bytes sha256(std::span<const std::uint8_t> datos) {
  Sha256Bytes r{};
  unsigned int largo = 0;
  if (EVP_Digest(datos.data(), datos.size(), r.data(), &largo, EVP_sha256(), nullptr) != 1 || largo != r.size()) {
    throw std::runtime_error("sha256");
  }
  return r;
}

Sha256Bytes sha256(std::string_view datos) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size()));
}

std::string sha256_hex(std::span<const std::uint8_t> datos) { return hex::codificar(sha256(datos)); }
std::string sha256_hex(std::string_view datos) { return hex::codificar(sha256(datos)); }

}  // namespace skiro::huella
