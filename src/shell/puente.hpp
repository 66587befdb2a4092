#pragma once
// The page side of the transport: the script that defines window.puenteTolvek.
#include <string>
#include <string_view>

#include "plataforma/ventana.hpp"

namespace skiro::shell {

// The application's page origin and command address on this system, from the configured
// scheme names.
const plataforma::Direcciones& direcciones_app();

// The document-start script for the application's pages, holding this run's key.
std::string script_puente(std::string_view clave);

// True when `nombre` may name an event: letters, digits, '-', '/', ':' and '_', not empty.
bool nombre_evento_valido(std::string_view nombre);

// The transport's checks before any handler runs: the page's origin must be the
// application's own, and the key this run's (compared in constant time).
enum class Veredicto { aceptado, origen_ajeno, clave_incorrecta };
Veredicto verificar_pedido(const char* origen, const char* clave, std::string_view clave_esperada);

}  // namespace skiro::shell
