#pragma once
// Base64 with the standard alphabet ("+/", "=" padding).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skiro::base64 {

// Always padded to a multiple of four characters.
std::string codificar(std::span<const std::uint8_t> bytes);
std::string codificar(std::string_view bytes);

// Whether the final "=" may be left out. Where it is written it must be exactly right.
enum class Relleno { obligatorio, opcional };

// The bytes, or nothing for any character outside the alphabet (no spaces or line ends),
// a wrong length or padding, or unused bits that are not zero (so one text stands for
// one byte string only).
std::optional<std::vector<std::uint8_t>> decodificar(std::string_view texto,
                                                     Relleno relleno = Relleno::obligatorio);

}  // namespace skiro::base64
