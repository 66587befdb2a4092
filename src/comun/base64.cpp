/*
 * Converts between bytes and Base64 text by packing bits into an integer, six to a character.
 * Encoding takes three bytes at a time and pads the remainder; decoding strips the padding, checks
 * the length, then gathers bits until a byte is full.
 */
#include "comun/base64.hpp"

namespace skiro::base64 {

namespace {

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valor(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string codificar(std::span<const std::uint8_t> bytes) {
  std::string r;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  r.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    r += kAlfabeto[v >> 18];
    r += kAlfabeto[(v >> 12) & 63];
    r += kAlfabeto[(v >> 6) & 63];
    r += kAlfabeto[v & 63];
  }
  const std::size_t resto = bytes.size() - i;
  if (resto > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (resto == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    r += kAlfabeto[v >> 18];
    r += kAlfabeto[(v >> 12) & 63];
    // One byte left over gives two characters and "==", as "M" gives "TQ=="; two give three
    // characters and "=".
    r += resto == 2 ? kAlfabeto[(v >> 6) & 63] : '=';
    r += '=';
  }
  return r;
}

std::string codificar(std::string_view bytes) {
  return codificar(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decodificar(std::string_view texto, Relleno relleno) {
  std::size_t iguales = 0;
  // A third "=" stays in the text and fails later as a character outside the alphabet.
  while (iguales < 2 && !texto.empty() && texto.back() == '=') {
    texto.remove_suffix(1);
    ++iguales;
  }
  // A single leftover character carries 6 bits, too few for a byte.
  if (texto.size() % 4 == 1) return std::nullopt;
  const std::size_t faltan = (4 - texto.size() % 4) % 4;
  // Padding that is present must be complete even when optional: "TQ=" has one sign where two are
  // due.
  if (iguales != 0 ? iguales != faltan : faltan != 0 && relleno == Relleno::obligatorio) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(texto.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : texto) {
    const int v = valor(c);
    if (v < 0) return std::nullopt;
    acc = ((acc << 6) | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // "TR==" leaves the bits 0001 over and is refused; "TQ==" leaves 0000.
  if ((acc & ((1U << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace skiro::base64
