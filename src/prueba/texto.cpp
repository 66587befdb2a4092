#include "prueba/texto.hpp"

#include <openssl/evp.h>

#include <array>

namespace skiro::prueba {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t largo_secuencia(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char min2 = 0x80, max2 = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) min2 = 0xA0;
    if (c == 0xED) max2 = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) min2 = 0x90;
    if (c == 0xF4) max2 = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < min2 || b(i + 1) > max2) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

bool utf8_valido(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = largo_secuencia(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_con_reemplazo(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = largo_secuencia(s, i);
    if (n == 0) {
      r += "\xEF\xBF\xBD";
      ++i;
    } else {
      r.append(s.substr(i, n));
      i += n;
    }
  }
  return r;
}

std::string primeros_caracteres(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t cuenta = 0; i < s.size(); ++cuenta) {
    if (cuenta == n) break;
    const std::size_t largo = largo_secuencia(s, i);
    i += largo == 0 ? 1 : largo;  // a stray byte counts as one character
  }
  return std::string(s.substr(0, i));
}

std::string huella_sha256(std::string_view datos) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int largo = 0;
  EVP_Digest(datos.data(), datos.size(), md.data(), &largo, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string r;
  r.reserve(64);
  for (unsigned int k = 0; k < largo; ++k) {
    r += hex[md[k] >> 4];
    r += hex[md[k] & 0xF];
  }
  return r;
}

}  // namespace skiro::prueba
