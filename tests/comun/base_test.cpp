// The shared base: hex, Base64, SHA-256, UTF-8 and the handle owner.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "comun/base64.hpp"
#include "comun/descriptor.hpp"
#include "comun/hex.hpp"
#include "comun/huella.hpp"
#include "comun/utf8.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives text the same type as the decoders' results, so the two can be compared directly. The
// length comes from the view, so a NUL inside the text is kept.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Hex, IdaYVuelta) {
  const Bytes b = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(skiro::hex::codificar(b), "000fa5ff");
  // 0x80 is negative where char is signed, so the text overload must treat it as an unsigned byte
  // to give the digits 80.
  EXPECT_EQ(skiro::hex::codificar(std::string_view("\x01\x80", 2)), "0180");
  EXPECT_EQ(skiro::hex::codificar(Bytes{}), "");
  EXPECT_EQ(skiro::hex::decodificar("000FA5ff"), b);  // either case
  // Empty text is a valid encoding of no bytes: the result holds an empty vector and is not
  // nullopt.
  EXPECT_EQ(skiro::hex::decodificar(""), Bytes{});
  // "abc" fails by its odd length alone. "0x00" has an even length and fails on the x, so a prefix
  // is not skipped.
  for (const char* malo : {"abc", "zz", "0g", " 00", "0x00"}) {
    EXPECT_EQ(skiro::hex::decodificar(malo), std::nullopt) << malo;
  }
}

TEST(Base64, VectoresDelEstandar) {
  // RFC 4648, section 10.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plano, b64] : casos) {
    EXPECT_EQ(skiro::base64::codificar(plano), b64);
    EXPECT_EQ(skiro::base64::decodificar(b64), bytes(plano)) << b64;
  }
  // Every byte value once. 256 is 85 groups of three and one byte over, so the encoded text also
  // ends in two padding signs.
  const Bytes todos = [] {
    Bytes r;
    for (int i = 0; i < 256; ++i) r.push_back(static_cast<std::uint8_t>(i));
    return r;
  }();
  EXPECT_EQ(skiro::base64::decodificar(skiro::base64::codificar(todos)), todos);
}

TEST(Base64, RellenoYTextosMalos) {
  using skiro::base64::Relleno;
  // The expected text under each padding rule; nullopt means that the input must be refused.
  struct Caso {
    const char* texto;
    std::optional<std::string> obligatorio, opcional;
  };
  // Only the first two rows differ between the rules: optional padding may be left out whole, but
  // once written it must be complete.
  const std::vector<Caso> casos = {
      {"Zg", std::nullopt, "f"},           // padding left out
      {"Zm8", std::nullopt, "fo"},
      {"Zg=", std::nullopt, std::nullopt},  // padding written, but short
      {"Zm9v=", std::nullopt, std::nullopt},
      {"Zm9v====", std::nullopt, std::nullopt},
      {"Z", std::nullopt, std::nullopt},  // no whole byte
      {"Zh==", std::nullopt, std::nullopt},  // unused bits set: a second spelling of "f"
      {"Zm9=", std::nullopt, std::nullopt},
      {"Zm 9v", std::nullopt, std::nullopt},
      {"Zm9v\n", std::nullopt, std::nullopt},
      {"Zm-_", std::nullopt, std::nullopt},  // the URL alphabet is another one
      {"=Zm9", std::nullopt, std::nullopt},
  };
  for (const auto& c : casos) {
    auto como = [](const std::optional<std::string>& s) { return s ? std::optional(bytes(*s)) : std::nullopt; };
    EXPECT_EQ(skiro::base64::decodificar(c.texto, Relleno::obligatorio), como(c.obligatorio)) << c.texto;
    EXPECT_EQ(skiro::base64::decodificar(c.texto, Relleno::opcional), como(c.opcional)) << c.texto;
  }
}

TEST(Huella, Sha256DeUnaVezYPorPartes) {
  EXPECT_EQ(skiro::huella::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(skiro::huella::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The length is not a multiple of 4096: 244 full pieces make 999424 bytes and the last one has
  // 579. That is also not a multiple of SHA-256's 64-byte block, so the end has to be padded from
  // a partly filled block.
  const std::string largo(1'000'003, 'a');
  skiro::huella::Sha256 partes;
  // substr cuts the count to what is left, so the last piece needs no case of its own.
  for (std::size_t i = 0; i < largo.size(); i += 4096) partes.agregar(std::string_view(largo).substr(i, 4096));
  EXPECT_EQ(partes.terminar_hex(), skiro::huella::sha256_hex(largo));
  EXPECT_EQ(skiro::huella::sha256(std::string_view("abc")), skiro::huella::sha256(bytes("abc")));
}

TEST(Utf8, UnidadesYFormasMalas) {
  struct Caso {
    std::string s;
    // The length in UTF-16 units, or nullopt where the bytes are not valid UTF-8.
    std::optional<std::size_t> unidades;
  };
  const std::vector<Caso> casos = {
      {"", 0},          {"abc", 3},           {"ñ", 1},          {"€", 1},
      {"😀", 2},        {"a😀b", 4},          {"\xff", {}},      {"\xc0\x80", {}},  // overlong NUL
      {"\xed\xa0\x80", {}},                   // a surrogate
      {"\xf4\x90\x80\x80", {}},               // past U+10FFFF
      {"\xe2\x82", {}},                       // cut short
      {std::string(20, 'x') + "\x80", {}},    // stray continuation after an ASCII run
  };
  for (const auto& c : casos) {
    // The message gives the size, since the malformed rows would not print as text.
    EXPECT_EQ(skiro::utf8::unidades_utf16(c.s), c.unidades) << c.s.size();
    // Both functions must agree: there is a count exactly when the text is valid.
    EXPECT_EQ(skiro::utf8::valido(c.s), c.unidades.has_value()) << c.s.size();
  }
}

TEST(Utf8, PrefijoQueCabeNoPartePersonajes) {
  struct Caso {
    std::string s;
    // The limit is in UTF-16 units but the answer is in UTF-8 bytes. For "añb" and 2 units, a
    // takes 1 byte and ñ takes 2, so the prefix is 3 bytes long.
    std::size_t unidades, bytes;
  };
  const std::vector<Caso> casos = {
      {"abc", 2, 2}, {"abc", 9, 3}, {"añb", 2, 3}, {"a😀b", 2, 1},  // the pair needs two units
      {"a😀b", 3, 5}, {"€€", 1, 3}, {"", 4, 0},    {"x", 0, 0},
  };
  for (const auto& c : casos) EXPECT_EQ(skiro::utf8::prefijo_que_cabe(c.s, c.unidades), c.bytes) << c.s << " " << c.unidades;
}

TEST(Utf8, ReemplazoPorSubparteMaximal) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  struct Caso {
    std::string entrada, salida;
  };
  // Some literals are split because a hex escape takes all the hex digits that follow: a joined
  // "\xffb" would be one escape, not a byte and a letter.
  const std::vector<Caso> casos = {
      {"hola ñ 😀", "hola ñ 😀"},
      {"a\xff" "b", "a" + r + "b"},
      {"\xe2\x82" "a", r + "a"},                    // a cut sequence is one subpart
      {"\xed\xa0\x80", r + r + r},                  // a surrogate: each byte on its own
      {"\xf0\x9f\x98", r},                          // cut at the end
      {"\xc0\x80", r + r},                          // overlong
  };
  for (const auto& c : casos) EXPECT_EQ(skiro::utf8::con_reemplazo(c.entrada), c.salida) << c.entrada;
}

// A handle type with a record of what was closed.
struct Cerrados {
  // Static, because the traits' closing function is static and has no object to write to. The
  // record outlives each test, so a test clears it first.
  static inline std::vector<int> lista;
  static inline bool falla = false;
};
struct RasgosPrueba {
  using tipo = int;
  // The value that stands for "no handle"; it must never be a handle that can be open.
  static constexpr int nulo = -1;
  static bool cerrar(int h) noexcept {
    // Recorded before the result is decided, so a failed close shows in the list too.
    Cerrados::lista.push_back(h);
    return !Cerrados::falla;
  }
};
using D = skiro::Descriptor<RasgosPrueba>;

TEST(Descriptor, CierraUnaVezSuDueno) {
  Cerrados::lista.clear();
  Cerrados::falla = false;
  {
    D a(3);
    // The move has to empty a; otherwise both destructors would close 3 and the list below would
    // hold it twice.
    D b(std::move(a));
    EXPECT_FALSE(a.valido());
    EXPECT_EQ(b.get(), 3);
    D c(5);
    c = std::move(b);  // 5 goes now, 3 moves over
    EXPECT_EQ(Cerrados::lista, std::vector<int>{5});
    D d;
    EXPECT_FALSE(d);
    D e(7);
    EXPECT_EQ(e.soltar(), 7);  // given up: never closed here
  }
  // 5 was closed by the assignment and 3 by the destructor of c. The moved-from a and b, the empty
  // d and the released e add nothing.
  EXPECT_EQ(Cerrados::lista, (std::vector<int>{5, 3}));

  Cerrados::lista.clear();
  D f(9);
  Cerrados::falla = true;
  EXPECT_FALSE(f.cerrar());  // the system's failed close is reported...
  EXPECT_FALSE(f.valido());  // ...and the handle is gone all the same
  EXPECT_TRUE(f.cerrar());   // nothing left to close
  Cerrados::falla = false;
  // One entry after two calls of cerrar: the second did not reach the traits.
  EXPECT_EQ(Cerrados::lista, std::vector<int>{9});
}

}  // namespace
