#pragma once
// UTF-8 as the rest of the program needs it: checks, UTF-16 lengths, cuts that
// never split a character, and lossy repair.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace skiro::utf8 {

// Length of the well-formed sequence at `i` (1 to 4), or 0 when none starts
// there (overlong forms, surrogates and code points past U+10FFFF are not
// well-formed).
std::size_t largo_secuencia(std::string_view s, std::size_t i);

bool valido(std::string_view s);

// UTF-16 code units of the text (characters outside the Basic Multilingual
// Plane count two), or nothing when it is not well-formed.
std::optional<std::size_t> unidades_utf16(std::string_view s);

// Bytes of the longest prefix of a well-formed text that fits in `unidades`
// UTF-16 code units without splitting a character.
std::size_t prefijo_que_cabe(std::string_view s, std::size_t unidades);

// Each maximal ill-formed subpart becomes U+FFFD (the Unicode Standard's
// recommended practice); well-formed text comes back unchanged.
std::string con_reemplazo(std::string_view s);

} // namespace skiro::utf8
