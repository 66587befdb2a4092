// Temporary bodies of the commands whose modules have not landed yet. Each answers the
// pending word, which the command handler turns into the shell's not-found answer, never
// a success. Each module's owner deletes its lines here when the module lands.
#include "lib/comandos.hpp"
#include "lib/cuerpos.hpp"

namespace skiro::cuerpos {

namespace {
resultado<json> pendiente() { return std::unexpected(codigo_error(kCuerpoPendiente)); }
}  // namespace

// src/llavero (session and cache): delete these six when it lands.
resultado<json> sesion_leer() { return pendiente(); }
resultado<json> sesion_guardar(std::string_view) { return pendiente(); }
resultado<json> sesion_borrar() { return pendiente(); }
resultado<json> cache_leer(std::string_view) { return pendiente(); }
resultado<json> cache_guardar(std::string_view, std::string_view) { return pendiente(); }
resultado<json> cache_borrar(std::string_view) { return pendiente(); }

// src/voz (speech): delete these three when it lands.
resultado<json> modelo_estado() { return pendiente(); }
resultado<json> modelo_bajar(const std::function<void(const json&)>&) { return pendiente(); }
resultado<json> transcribir(std::span<const std::uint8_t>) { return pendiente(); }

}  // namespace skiro::cuerpos
