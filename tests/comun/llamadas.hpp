#pragma once
// Test doubles for calls from the page: a recorded reply channel, and a command of a table
// run the way the shell runs it.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/comandos.hpp"
#include "shell/ipc.hpp"
#include "tests/comun/servicios.hpp"

namespace prueba_comun {

using skiro::json;
using skiro::shell::Carga;
using skiro::shell::Llamada;
using skiro::shell::Respuesta;

struct Registro {
  std::vector<std::pair<int, std::string>> envios;
  Llamada llamada(std::string nombre, Carga carga) {
    return Llamada{std::move(nombre),
                   std::move(carga),
                   Respuesta([this](int e, std::string c) { envios.emplace_back(e, std::move(c)); }),
                   {}};
  }
};

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The reply of one call of `nombre`: its value, or the rejection's decoded body (the error
// word, or the shell's own text). Jobs run inline; "sin respuesta" when nothing answered.
inline skiro::resultado<json> correr(const skiro::shell::TablaComandos& tabla, std::string nombre,
                                     Carga carga = json::object(),
                                     skiro::shell::Modo modo = skiro::shell::Modo::ordinario) {
  Registro r;
  ServiciosPrueba s;
  {
    auto l = r.llamada(std::move(nombre), std::move(carga));
    if (!tabla.manejar(l, s, modo)) return std::unexpected("no manejado");
  }
  if (r.envios.size() != 1) return std::unexpected("sin respuesta");
  json cuerpo = json::parse(r.envios[0].second);
  if (r.envios[0].first == 200) return cuerpo;
  return std::unexpected(cuerpo.is_string() ? cuerpo.get<std::string>() : cuerpo.dump());
}

}  // namespace prueba_comun
