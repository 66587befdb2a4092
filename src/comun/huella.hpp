#pragma once
// SHA-256 digests.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace skiro::huella {

using Sha256Bytes = std::array<std::uint8_t, 32>;

// A digest fed piece by piece (a large file read in blocks).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void agregar(std::span<const std::uint8_t> datos);
  void agregar(std::string_view datos);
  // The digest of everything added; the value is spent afterwards.
  Sha256Bytes terminar();
  // The same as 64 lower-case hexadecimal digits.
  std::string terminar_hex();

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

Sha256Bytes sha256(std::span<const std::uint8_t> datos);
Sha256Bytes sha256(std::string_view datos);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> datos);
std::string sha256_hex(std::string_view datos);

}  // namespace skiro::huella
