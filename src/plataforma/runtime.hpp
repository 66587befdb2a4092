#pragma once
// The async runtime's thread pools. Jobs are plain functions; they reach GTK only through
// the main loop. The pools are never joined at exit: the process ends with _exit, so a
// job blocked in a transfer cannot hold the exit.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace skiro::plataforma {

class Pool {
 public:
  // `maximo` threads at most, started on demand; `nombre` names them for debuggers.
  Pool(std::size_t maximo, std::string nombre);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void lanzar(std::function<void()> trabajo);

 private:
  void trabajar(std::stop_token parar);

  std::size_t maximo_;
  std::string nombre_;
  std::mutex m_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> cola_;
  std::size_t libres_ = 0;
  std::vector<std::jthread> hilos_;
};

}  // namespace skiro::plataforma
