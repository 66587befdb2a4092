#pragma once
// The operating system's random source.
#include <cstdint>
#include <span>

namespace skiro::plataforma {

// Fills `destino` from the kernel's generator; false when it cannot. There is
// no weaker fallback: a caller that gets false must not use the buffer.
bool bytes_aleatorios(std::span<std::uint8_t> destino);

} // namespace skiro::plataforma
