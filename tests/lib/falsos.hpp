/*
 * Stands in for the shell on one thread: a call built here writes its replies into a list, and the
 * services keep events and run each job before returning. A test can therefore check replies,
 * events and job counts without waiting.
 */
#pragma once
// Test doubles shared by the suites of src/lib: a recorded reply channel and services
// that run jobs inline.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plataforma/ipc.hpp"

namespace prueba_lib {

using skiro::json;
using skiro::plataforma::Carga;
using skiro::plataforma::Llamada;
using skiro::plataforma::Respuesta;

struct Registro {
  std::vector<std::pair<int, std::string>> envios;
  // The reply writes through this pointer, so the record must outlive the call and must not move.
  Llamada llamada(std::string nombre, Carga carga) {
    return Llamada{std::move(nombre), std::move(carga),
                   Respuesta([this](int e, std::string c) { envios.emplace_back(e, std::move(c)); }), {}};
  }
};

struct ServiciosEnLinea : skiro::plataforma::Servicios {
  std::vector<std::pair<std::string, json>> emitidos;
  // Plain ints and an unlocked list are enough because jobs run on the calling thread; a test with
  // real pools needs services of its own.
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
  // Ends the whole test process, so no test here may reach it.
  [[noreturn]] void terminar(int) override { std::abort(); }
};

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace prueba_lib
