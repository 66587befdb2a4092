#pragma once
// The embedded front-end files: a table generated at build time (tools/empaquetar_web)
// from the built page, each file one brotli stream, plus the script hashes and the
// default window icon.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comun/tipos.hpp"

namespace skiro::configuracion {

struct Activo {
  std::string_view clave;       // "/index.html", "/assets/index-….js"
  const std::uint8_t* datos;    // brotli stream
  std::size_t tam_comprimido;
  std::size_t tam_plano;
};

struct TablaActivos {
  std::span<const Activo> activos;              // sorted by key
  std::span<const std::string_view> hashes;     // 'sha256-…' per script, main script first
  std::span<const std::uint8_t> icono;          // 32×32 RGBA, 4,096 bytes
};

// The generated table of this build.
const TablaActivos& tabla_activos();

// Exact-key lookup.
const Activo* buscar_activo(const TablaActivos& t, std::string_view clave);

// The plain bytes; an error when the stream does not decode to exactly its recorded size.
resultado<std::vector<std::uint8_t>> descomprimir(const Activo& a);

// The key a request address maps to (origin, query and fragment off; one trailing "/"
// dropped; percent-decoded; fallbacks .html, /index.html, then the page), or nothing.
std::optional<std::string> clave_para(const TablaActivos& t, std::string_view direccion);

// Percent-decodes `s`; a '%' not followed by two hex digits stays as it is.
std::string decodificar_porcentajes(std::string_view s);

std::string_view tipo_contenido(std::string_view clave);

// Only pages (keys ending ".html") go out with the policy header.
inline bool es_pagina(std::string_view clave) { return clave.ends_with(".html"); }

}  // namespace skiro::configuracion
