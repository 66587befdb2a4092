#pragma once
// One blocking HTTP GET with a streamed body. HTTPS only, redirects included,
// peer and host verified. Test builds (SKIRO_PRUEBAS) may trust an extra CA file named by
// SKIRO_PRUEBAS_CA; release builds have no such door.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skiro::plataforma::http {

struct Opciones {
  std::chrono::milliseconds tiempo_total{0};  // whole transfer; 0 = no limit
  std::chrono::milliseconds tiempo_conexion{15000};
  std::chrono::seconds inactividad{60};  // abort when (almost) no bytes arrive for this long
  std::size_t max_redirecciones = 5;
};

enum class Fallo {
  red,        // could not connect, TLS failure, connection cut
  tiempo,     // total time or idle limit reached
  protocolo,  // a non-HTTPS URL or redirect, a malformed answer
  abortado,   // a callback asked to stop
};

struct Cabecera {
  long estado = 0;                        // final status after redirects
  std::optional<std::uint64_t> longitud;  // Content-Length, when given
};

// al_empezar: called once with the final status before any body byte; return false to stop.
// recibir: each body chunk in order; return false to stop.
std::expected<Cabecera, Fallo> get(std::string_view url, const Opciones& opciones,
                                   const std::function<bool(const Cabecera&)>& al_empezar,
                                   const std::function<bool(std::span<const std::uint8_t>)>& recibir);

}  // namespace skiro::plataforma::http
