#pragma once
// The shell's services for a test: events kept, main-thread work run at once, and jobs run
// on the calling thread or, given pool sizes, on real pools as in the program.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/ipc.hpp"
#include "shell/runtime.hpp"

namespace prueba_comun {

// What terminar() throws, so a test sees the exit code instead of losing its process.
struct Terminado {
  int codigo;
};

class ServiciosPrueba final : public skiro::shell::Servicios {
 public:
  ServiciosPrueba() = default;
  // Jobs on pools of these sizes (the shell's own are 4 and 16).
  ServiciosPrueba(std::size_t hilos_tareas, std::size_t hilos_bloqueantes) {
    pool_tareas_.emplace(hilos_tareas, "prueba-tareas");
    pool_bloqueantes_.emplace(hilos_bloqueantes, "prueba-bloqueo");
  }
  ServiciosPrueba(const ServiciosPrueba&) = delete;
  ServiciosPrueba& operator=(const ServiciosPrueba&) = delete;

  // Read once the jobs that emit have ended.
  std::vector<std::pair<std::string, skiro::json>> emitidos;
  std::atomic<int> tareas = 0, bloqueantes = 0;  // jobs handed over

  void emitir(std::string_view evento, const skiro::json& payload) override {
    std::lock_guard g(m_);
    emitidos.emplace_back(std::string(evento), payload);
  }
  void en_hilo_principal(std::function<void()> f) override { f(); }
  void lanzar_tarea(std::function<void()> f) override { lanzar(tareas, pool_tareas_, std::move(f)); }
  void lanzar_bloqueante(std::function<void()> f) override { lanzar(bloqueantes, pool_bloqueantes_, std::move(f)); }
  [[noreturn]] void terminar(int codigo) override { throw Terminado{codigo}; }

 private:
  static void lanzar(std::atomic<int>& cuenta, std::optional<skiro::shell::Pool>& pool, std::function<void()> f) {
    ++cuenta;
    if (pool) {
      pool->lanzar(std::move(f));
    } else {
      f();
    }
  }

  std::mutex m_;
  // Last, so their threads are joined before anything they use goes.
  std::optional<skiro::shell::Pool> pool_tareas_, pool_bloqueantes_;
};

}  // namespace prueba_comun
