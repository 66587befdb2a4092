#include "comun/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace skiro::utf8 {
namespace {

// The range the byte after a lead byte must fall in, and how many bytes follow
// it.
struct Forma {
  std::size_t siguen = 0;
  unsigned char desde = 0x80, hasta = 0xBF;
};

std::optional<Forma> forma(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF)
    return Forma{1};
  if (b == 0xE0)
    return Forma{2, 0xA0, 0xBF};
  if (b == 0xED)
    return Forma{2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF)
    return Forma{2};
  if (b == 0xF0)
    return Forma{3, 0x90, 0xBF};
  if (b == 0xF4)
    return Forma{3, 0x80, 0x8F};
  if (b >= 0xF1 && b <= 0xF3)
    return Forma{3};
  return std::nullopt;
}

// Bytes of the sequence at `i` that belong together: all of a well-formed one,
// or the maximal ill-formed subpart (at least 1).
std::size_t tramo(std::string_view s, std::size_t i, bool &bueno) {
  const auto b = static_cast<unsigned char>(s[i]);
  bueno = true;
  if (b < 0x80)
    return 1;
  const auto f = forma(b);
  bueno = false;
  if (!f)
    return 1;
  std::size_t k = 1;
  for (; k <= f->siguen; ++k) {
    if (i + k >= s.size())
      return k;
    const auto c = static_cast<unsigned char>(s[i + k]);
    const unsigned char desde = k == 1 ? f->desde : 0x80,
                        hasta = k == 1 ? f->hasta : 0xBF;
    if (c < desde || c > hasta)
      return k;
  }
  bueno = true;
  return k;
}

} // namespace

std::size_t largo_secuencia(std::string_view s, std::size_t i) {
  bool bueno = false;
  const std::size_t n = tramo(s, i, bueno);
  return bueno ? n : 0;
}

std::optional<std::size_t> unidades_utf16(std::string_view s) {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  std::size_t i = 0, unidades = 0;
  while (i < s.size()) {
    // ASCII runs are the common case (JSON): take them eight bytes at a time.
    if (i + 8 <= s.size()) {
      std::uint64_t bloque;
      std::memcpy(&bloque, p + i, 8);
      if ((bloque & 0x8080808080808080ULL) == 0) {
        i += 8;
        unidades += 8;
        continue;
      }
    }
    const std::size_t n = largo_secuencia(s, i);
    if (n == 0)
      return std::nullopt;
    unidades += n == 4 ? 2 : 1;
    i += n;
  }
  return unidades;
}

bool valido(std::string_view s) { return unidades_utf16(s).has_value(); }

std::size_t prefijo_que_cabe(std::string_view s, std::size_t unidades) {
  std::size_t i = 0, u = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t largo = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    const std::size_t uu = largo == 4 ? 2 : 1;
    if (u + uu > unidades)
      break;
    u += uu;
    i += largo;
  }
  return i;
}

std::string con_reemplazo(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    bool bueno = false;
    const std::size_t n = tramo(s, i, bueno);
    if (bueno) {
      r.append(s.substr(i, n));
    } else {
      r += "\xEF\xBF\xBD";
    }
    i += n;
  }
  return r;
}

} // namespace skiro::utf8
