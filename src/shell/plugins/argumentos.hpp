#pragma once
// The shell's own answer to a missing or malformed argument of a plug-in command.
#include <string>
#include <string_view>

#include "plataforma/ipc.hpp"

namespace skiro::shell {

inline void rechazar_argumento(plataforma::Respuesta& r, std::string_view comando, std::string_view clave) {
  r.rechazar(400, "argumento no válido en " + std::string(comando) + ": " + std::string(clave));
}

}  // namespace skiro::shell
