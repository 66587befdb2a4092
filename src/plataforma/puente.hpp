#pragma once
// The page side of the transport: the script that defines window.puenteTolvek.
#include <string>
#include <string_view>

namespace skiro::plataforma {

// The document-start script for the application's pages, holding this run's key.
std::string script_puente(std::string_view clave);

// True when `nombre` may name an event: letters, digits, '-', '/', ':' and '_', not empty.
bool nombre_evento_valido(std::string_view nombre);

}  // namespace skiro::plataforma
