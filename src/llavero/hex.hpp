#pragma once
// Hexadecimal text and SHA-256 digests.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skiro::llavero {

// Each byte as two lower-case digits, high nibble first.
std::string hex_minusculas(std::span<const std::uint8_t> bytes);

// The bytes of an even-length text of hexadecimal digits (either case); nothing for
// anything else.
std::optional<std::vector<std::uint8_t>> desde_hex(std::string_view texto);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string huella_sha256(std::span<const std::uint8_t> bytes);
std::string huella_sha256(std::string_view texto);

}  // namespace skiro::llavero
