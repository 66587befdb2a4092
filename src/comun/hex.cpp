/*
 * Turns bytes into lower-case hexadecimal text and back, with no shared state. The text encoder
 * passes its bytes to the span one; the decoder reads digits through valor_digito and gives up at
 * the first bad pair.
 */
#include "comun/hex.hpp"

namespace skiro::hex {

int valor_digito(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string codificar(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    s.push_back(kDigitos[b >> 4]);
    s.push_back(kDigitos[b & 0x0F]);
  }
  return s;
}

std::string codificar(std::string_view bytes) {
  return codificar(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decodificar(std::string_view texto) {
  // An odd length would leave half a byte; empty text passes and gives an empty vector.
  if (texto.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(texto.size() / 2);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const int alto = valor_digito(texto[2 * k]);
    const int bajo = valor_digito(texto[2 * k + 1]);
    if (alto < 0 || bajo < 0) return std::nullopt;
    // "a7" gives alto 10 and bajo 7, so (10 << 4) | 7 is 167.
    bytes[k] = static_cast<std::uint8_t>((alto << 4) | bajo);
  }
  return bytes;
}

}  // namespace skiro::hex
