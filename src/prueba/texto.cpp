/*
 * Gives the test mode its UTF-8 checks, cuts by whole characters and SHA-256 digests in
 * hexadecimal.
 */
#include "prueba/texto.hpp"

#include <openssl/evp.h>

#include <array>

#include "comun/utf8.hpp"

namespace skiro::prueba {

bool utf8_valido(std::string_view s) { return utf8::valido(s); }

std::string utf8_con_reemplazo(std::string_view s) { return utf8::con_reemplazo(s); }

// Advances by whole sequences: "añb" with `n` = 2 gives the three bytes of "añ". A text with fewer
// than `n` characters comes back whole.
std::string primeros_caracteres(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t cuenta = 0; i < s.size(); ++cuenta) {
    if (cuenta == n) break;
    const std::size_t largo = utf8::largo_secuencia(s, i);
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
    // High half first, so the byte 0x4f becomes "4f".
    r += hex[md[k] >> 4];
    r += hex[md[k] & 0xF];
  }
  return r;
}

}  // namespace skiro::prueba
