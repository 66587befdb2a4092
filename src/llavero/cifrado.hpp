#pragma once
// AES-256-GCM with a 96-bit nonce, no associated data and a 128-bit tag after
// the ciphertext, as published (NIST SP 800-38D).
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace skiro::llavero {

inline constexpr std::size_t kLargoClave = 32;
inline constexpr std::size_t kLargoNonce = 12;
inline constexpr std::size_t kLargoTag = 16;

// A 32-byte key that wipes itself wherever a copy of it ends.
struct Clave {
  std::array<std::uint8_t, kLargoClave> bytes{};
  Clave() = default;
  Clave(const Clave &) = default;
  Clave &operator=(const Clave &) = default;
  ~Clave();
};

// Writes ciphertext and tag (claro.size() + 16 bytes) into `salida`.
bool cifrar_gcm(const Clave &clave,
                std::span<const std::uint8_t, kLargoNonce> nonce,
                std::span<const std::uint8_t> claro,
                std::span<std::uint8_t> salida);

// `cifrado` is ciphertext followed by the tag; the plaintext goes into `claro`,
// which holds exactly cifrado.size() - 16 bytes and may start at the same
// address as `cifrado` (decryption in place). false for a wrong tag, a piece
// too short to hold one, or any other failure; `claro` is then wiped.
bool descifrar_gcm(const Clave &clave,
                   std::span<const std::uint8_t, kLargoNonce> nonce,
                   std::span<const std::uint8_t> cifrado,
                   std::span<std::uint8_t> claro);

} // namespace skiro::llavero
