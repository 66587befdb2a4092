#pragma once
// The bodies of the application's own commands, as the command handler calls them once it
// has matched the name and taken the arguments. Each module defines its own.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "comun/tipos.hpp"

namespace skiro::cuerpos {

// Session and offline cache (src/llavero). They consult the test-mode switch themselves.
resultado<json> sesion_leer();                          // the text, or null
resultado<json> sesion_guardar(std::string_view valor);  // null
resultado<json> sesion_borrar();                        // null
resultado<json> cache_leer(std::string_view user_id);    // the text, or null
resultado<json> cache_guardar(std::string_view user_id, std::string_view valor);
resultado<json> cache_borrar(std::string_view user_id);

// Speech (src/voz). The last two are long jobs: the handler runs them on the blocking pool.
resultado<json> modelo_estado();  // true / false
resultado<json> modelo_bajar(const std::function<void(const json& avance)>& emitir_avance);
resultado<json> transcribir(std::span<const std::uint8_t> wav);  // {"lang","text"}

}  // namespace skiro::cuerpos
