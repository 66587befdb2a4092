#pragma once
// Test doubles for calls from the page: a recorded reply channel, services that run jobs
// inline, and a command of a table run the way the shell runs it.
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/comandos.hpp"
#include "shell/ipc.hpp"
#include "shell/runtime.hpp"

namespace prueba_lib {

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

struct ServiciosEnLinea : skiro::shell::Servicios {
  std::vector<std::pair<std::string, json>> emitidos;
  int tareas = 0, bloqueantes = 0;
  void emitir(std::string_view e, const json& p) override { emitidos.emplace_back(std::string(e), p); }
  void en_hilo_principal(std::function<void()> f) override { f(); }
  void lanzar_tarea(std::function<void()> f) override {
    ++tareas;
    f();
  }
  void lanzar_bloqueante(std::function<void()> f) override {
    ++bloqueantes;
    f();
  }
  [[noreturn]] void terminar(int) override { std::abort(); }
};

// Services on real pools of the shell's sizes: jobs run on their own threads, as in the
// program. Events and main-thread work are dropped or run inline.
struct ServiciosConPools : skiro::shell::Servicios {
  skiro::shell::Pool tareas{4, "prueba-tareas"};
  skiro::shell::Pool bloqueantes{16, "prueba-bloqueo"};
  void emitir(std::string_view, const json&) override {}
  void en_hilo_principal(std::function<void()> f) override { f(); }
  void lanzar_tarea(std::function<void()> f) override { tareas.lanzar(std::move(f)); }
  void lanzar_bloqueante(std::function<void()> f) override { bloqueantes.lanzar(std::move(f)); }
  [[noreturn]] void terminar(int) override { std::abort(); }
};

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The reply of one call of `nombre`: its value, or the rejection's decoded body (the error
// word, or the shell's own text). Jobs run inline; "sin respuesta" when nothing answered.
inline skiro::resultado<json> correr(const skiro::shell::TablaComandos& tabla, std::string nombre,
                                     Carga carga = json::object(),
                                     skiro::shell::Modo modo = skiro::shell::Modo::ordinario) {
  Registro r;
  ServiciosEnLinea s;
  {
    auto l = r.llamada(std::move(nombre), std::move(carga));
    if (!tabla.manejar(l, s, modo)) return std::unexpected("no manejado");
  }
  if (r.envios.size() != 1) return std::unexpected("sin respuesta");
  json cuerpo = json::parse(r.envios[0].second);
  if (r.envios[0].first == 200) return cuerpo;
  return std::unexpected(cuerpo.is_string() ? cuerpo.get<std::string>() : cuerpo.dump());
}

}  // namespace prueba_lib
