#pragma once
// The hosts the running program talks to. An ordinary build knows only the
// profile compiled in. A test build may be pointed at another profile file at
// run time (SKIRO_PRUEBAS_PERFIL), so each suite drives the program against its
// own stand-in on free ports and never against the local profile's fixed ones,
// where a developer's `make run` may be listening.
#include <string>
#include <string_view>

#include "configuracion/configuracion.hpp"

#ifdef SKIRO_PRUEBAS
#include <expected>
#endif

namespace skiro::configuracion {

// The destinations the content policy names.
Destinos destinos_en_uso();

// The speech model's address and digest: the profile's; in a test build a
// run-time profile file may name others (urlModelo, huellaModelo), so a suite
// can serve a small model of its own.
struct ModeloEnUso {
  std::string url, huella;
};
ModeloEnUso modelo_en_uso();

#ifdef SKIRO_PRUEBAS
// The page's settings taken from a profile file: the keys the page reads,
// trailing "/" removed.
struct PerfilPrueba {
  std::string url_backend, clave_backend, api_skiro, servicio_asistente, sitio,
      url_instalador_linux;
  std::string url_modelo,
      huella_modelo; // optional: empty when the file names none
};
std::expected<PerfilPrueba, std::string>
leer_perfil_prueba(std::string_view json_texto);

// A document-start script that hands the page the run-time profile's settings;
// "" when no profile file was named. Throws when the named file is missing or
// malformed.
std::string script_perfil_prueba();
#endif

} // namespace skiro::configuracion
