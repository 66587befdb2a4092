#pragma once
// Verification of minisign signatures (Ed25519 with libsodium): the legacy form "Ed" signs the
// file itself, the prehashed form "ED" its BLAKE2b-512 digest; both carry a global signature
// over the signature and the trusted comment.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

namespace skiro::shell::minisign {

enum class Fallo {
  clave_invalida,       // the public key is not a minisign public-key file
  firma_invalida,       // the signature is missing or not a minisign signature file
  otra_clave,           // signed by another key id than the configured one
  firma_incorrecta,     // the signature does not match the data
  comentario_alterado,  // the global signature does not match the trusted comment
};

std::string_view texto(Fallo f);

// Fed the data in pieces; for "ED" it keeps only the running digest, for "Ed" the data itself.
class Verificador {
 public:
  // clave_b64 and firma_b64: Base64 of a public-key file and of a signature file.
  static std::expected<Verificador, Fallo> crear(std::string_view clave_b64, std::string_view firma_b64);

  void agregar(std::span<const std::uint8_t> datos);
  std::expected<void, Fallo> terminar();
  const std::string& comentario_confiable() const { return comentario_; }

 private:
  Verificador() = default;
  bool prehash_ = true;
  std::array<std::uint8_t, 32> clave_{};
  std::array<std::uint8_t, 64> firma_{};
  std::array<std::uint8_t, 64> firma_global_{};
  std::string comentario_;
  crypto_generichash_state estado_{};
  std::vector<std::uint8_t> datos_;
};

// The same in one call.
std::expected<void, Fallo> verificar(std::string_view clave_b64, std::string_view firma_b64,
                                     std::span<const std::uint8_t> datos);

}  // namespace skiro::shell::minisign
