/*
 * Fills the span with random bytes from getrandom, resuming after signals and short results; on
 * false, destino may be only partly filled.
 */
#include "plataforma/fuente_aleatoria.hpp"

#include <sys/random.h>

#include <cerrno>

namespace skiro::plataforma {

bool bytes_aleatorios(std::span<std::uint8_t> destino) {
  std::size_t hecho = 0;
  while (hecho < destino.size()) {
    const ssize_t n =
        getrandom(destino.data() + hecho, destino.size() - hecho, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    hecho += static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace skiro::plataforma
