#pragma once
// The shell's one answer to a missing or malformed argument, for the application's commands
// and the plug-ins alike. Its text names the command, the key, the kind expected and the
// kind that came:
//   argumento userId de tolvek_cache_guardar: se esperaba string, llegó number
// The page treats every rejection alike; the text is for whoever reads the console.
#include <string>
#include <string_view>

#include "shell/ipc.hpp"

namespace skiro::shell {

// What the error says came: "nada" for an absent value, otherwise JSON's own type name
// ("null", "boolean", "number", "string", "object", "array").
std::string_view tipo_encontrado(const json* valor);

std::string texto_error_argumento(std::string_view comando, std::string_view clave, std::string_view esperado,
                                  std::string_view encontrado);

// Rejects the call (400) with the argument error for `valor` (nullptr when absent).
void rechazar_argumento(Respuesta& r, std::string_view comando, std::string_view clave, std::string_view esperado,
                        const json* valor);

// The text under `clave` of the call's JSON object payload, or nothing once the call has been
// rejected with the argument error (a raw payload is named "bytes").
const std::string* argumento_texto(Llamada& llamada, std::string_view clave);

}  // namespace skiro::shell
