/*
 * Takes jobs in order of arrival: lanzar queues each under m_ and starts a thread or wakes one,
 * and trabajar runs them with the lock released.
 */
#include "plataforma/runtime.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>

namespace skiro::plataforma {

// Zero becomes one, since a pool without threads would never run its queue.
Pool::Pool(std::size_t maximo, std::string nombre) : maximo_(maximo == 0 ? 1 : maximo), nombre_(std::move(nombre)) {}

Pool::~Pool() {
  for (auto& h : hilos_) h.request_stop();
  cv_.notify_all();
  // jthread joins; only reached outside the shell (tests), where jobs end.
}

void Pool::lanzar(std::function<void()> trabajo) {
  std::lock_guard l(m_);
  cola_.push_back(std::move(trabajo));
  if (libres_ == 0 && hilos_.size() < maximo_) {
    hilos_.emplace_back([this](std::stop_token parar) { trabajar(parar); });
    pthread_setname_np(hilos_.back().native_handle(), nombre_.substr(0, 15).c_str());
  } else {
    cv_.notify_one();
  }
}

void Pool::trabajar(std::stop_token parar) {
  for (;;) {
    std::function<void()> trabajo;
    {
      std::unique_lock l(m_);
      ++libres_;
      cv_.wait(l, parar, [this] { return !cola_.empty(); });
      --libres_;
      // A stop ends the thread only once the queue is empty; jobs still queued run first.
      if (cola_.empty()) return;  // stop requested
      trabajo = std::move(cola_.front());
      cola_.pop_front();
    }
    // An exception leaving the thread's function would end the whole process.
    try {
      trabajo();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "trabajo en %s falló: %s\n", nombre_.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "trabajo en %s falló\n", nombre_.c_str());
    }
  }
}

}  // namespace skiro::plataforma
