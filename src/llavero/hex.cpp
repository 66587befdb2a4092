/*
 * Converts bytes to hexadecimal text and back, and builds SHA-256 fingerprints by hashing with
 * OpenSSL and passing the digest through the same encoder.
 */
#include "llavero/hex.hpp"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace skiro::llavero {

namespace {
// Gives 0 to 15 for a digit of either case and -1 for any other character, which the decoder takes
// as a reason to reject the whole text.
int valor_digito(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string hex_minusculas(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    s.push_back(kDigitos[b >> 4]);
    s.push_back(kDigitos[b & 0x0F]);
  }
  return s;
}

std::optional<std::vector<std::uint8_t>> desde_hex(std::string_view texto) {
  // An odd length would leave half a byte over; empty text passes and gives an empty vector, not
  // nullopt.
  if (texto.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(texto.size() / 2);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const int alto = valor_digito(texto[2 * k]);
    const int bajo = valor_digito(texto[2 * k + 1]);
    // Checked before combining, so a -1 never reaches the shift. For "3F", 3 and 15 give 0x3F, or
    // 63.
    if (alto < 0 || bajo < 0) return std::nullopt;
    bytes[k] = static_cast<std::uint8_t>((alto << 4) | bajo);
  }
  return bytes;
}

std::string huella_sha256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int largo = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &largo, EVP_sha256(), nullptr) != 1 ||
      largo != digest.size()) {
    // Only a broken crypto library gets here; there is no sound digest to return.
    throw std::runtime_error("sha256");
  }
  return hex_minusculas(digest);
}

std::string huella_sha256(std::string_view texto) {
  return huella_sha256(std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()));
}

}  // namespace skiro::llavero
