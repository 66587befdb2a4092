#pragma once
// Hexadecimal text: two lower-case digits a byte, high nibble first.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skiro::hex {

std::string codificar(std::span<const std::uint8_t> bytes);
std::string codificar(std::string_view bytes);

// The value of one hexadecimal digit (either case), or -1.
int valor_digito(char c);

// The bytes of an even-length text of hexadecimal digits (either case); nothing for
// anything else.
std::optional<std::vector<std::uint8_t>> decodificar(std::string_view texto);

}  // namespace skiro::hex
