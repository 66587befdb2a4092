#pragma once
// Small text helpers of the test mode: UTF-8 checks and cuts, error texts, digests.
#include <cstddef>
#include <string>
#include <string_view>

namespace skiro::prueba {

bool utf8_valido(std::string_view s);

// Invalid sequences become U+FFFD, as a lossy conversion of a path to text does.
std::string utf8_con_reemplazo(std::string_view s);

// The first `n` characters (code points) of a UTF-8 text; never splits a character.
std::string primeros_caracteres(std::string_view s, std::size_t n);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string huella_sha256(std::string_view datos);

}  // namespace skiro::prueba
