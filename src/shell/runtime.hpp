#pragma once
// The async runtime's thread pools, portable (std::jthread; only the naming of a thread asks
// the system). Jobs are plain functions; they reach the window only through the main loop.
// The pools are never joined at exit: the process ends with _exit, so a job blocked in a
// transfer cannot hold the exit; only store writes are waited for (Pendientes).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace skiro::shell {

class Pool {
 public:
  // Told of a job that threw, with the line logged for it; runs on the pool's thread.
  using AlFallar = std::function<void(const std::string& linea)>;
  // `maximo` threads at most, started on demand; `nombre` names them for debuggers.
  Pool(std::size_t maximo, std::string nombre, AlFallar al_fallar = nullptr);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void lanzar(std::function<void()> trabajo);

 private:
  void trabajar(const std::stop_token& parar);

  std::size_t maximo_;
  std::string nombre_;
  AlFallar al_fallar_;
  std::mutex m_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> cola_;
  std::size_t esperando_ = 0;  // threads blocked waiting for a job
  std::vector<std::jthread> hilos_;
};

// Lets at most `maximo` jobs run at once; the others wait in a queue that holds no
// thread, so a pool shared with other work is never filled by jobs that only wait. Each
// job is handed to its own `lanzar` (a pool) when its turn comes.
class Turnos {
 public:
  using Lanzar = std::function<void(std::function<void()>)>;
  explicit Turnos(std::size_t maximo) : maximo_(maximo == 0 ? 1 : maximo) {}
  Turnos(const Turnos&) = delete;
  Turnos& operator=(const Turnos&) = delete;

  void pedir(Lanzar lanzar, std::function<void()> trabajo);

 private:
  void empezar(const Lanzar& lanzar, std::function<void()> trabajo);

  std::size_t maximo_;
  std::mutex m_;
  std::size_t corriendo_ = 0;
  std::deque<std::pair<Lanzar, std::function<void()>>> espera_;
};

// Work the process must not cut when it ends (a store write on its way): counted from the
// moment it is accepted until it has run, and waited for before the process exits.
class Pendientes {
 public:
  void entrar();
  void salir();
  // Whether none is left, waiting at most `limite` for them.
  bool esperar(std::chrono::milliseconds limite);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t cuenta_ = 0;
};

// The process's one count of such work.
Pendientes& pendientes_al_salir();

}  // namespace skiro::shell
