#include "shell/runtime.hpp"

#include <exception>

#include "comun/registro.hpp"
#include "plataforma/sistema.hpp"

namespace skiro::shell {

Pool::Pool(std::size_t maximo, std::string nombre, AlFallar al_fallar)
    : maximo_(maximo == 0 ? 1 : maximo), nombre_(std::move(nombre)), al_fallar_(std::move(al_fallar)) {}

Pool::~Pool() {
  for (auto& h : hilos_) h.request_stop();
  cv_.notify_all();
  // jthread joins; only reached outside the shell (tests), where jobs end.
}

void Pool::lanzar(std::function<void()> trabajo) {
  std::lock_guard l(m_);
  cola_.push_back(std::move(trabajo));
  // A waiting thread counts as free only for one queued job: a thread that has been woken
  // but has not taken its job yet must not be counted again for the next one.
  if (cola_.size() > esperando_ && hilos_.size() < maximo_) {
    hilos_.emplace_back([this](const std::stop_token& parar) {
      plataforma::nombrar_hilo(nombre_);
      trabajar(parar);
    });
  } else {
    cv_.notify_one();
  }
}

void Pool::trabajar(const std::stop_token& parar) {
  for (;;) {
    std::function<void()> trabajo;
    {
      std::unique_lock l(m_);
      ++esperando_;
      cv_.wait(l, parar, [this] { return !cola_.empty(); });
      --esperando_;
      if (cola_.empty()) return;  // stop requested
      trabajo = std::move(cola_.front());
      cola_.pop_front();
    }
    std::string fallo;
    try {
      trabajo();
    } catch (const std::exception& e) {
      fallo = "trabajo en " + nombre_ + " falló: " + e.what();
    } catch (...) {
      fallo = "trabajo en " + nombre_ + " falló";
    }
    if (!fallo.empty()) {
      registro::anotar(fallo);
      if (al_fallar_) al_fallar_(fallo);
    }
  }
}

void Pendientes::entrar() {
  std::lock_guard l(m_);
  ++cuenta_;
}

void Pendientes::salir() {
  std::lock_guard l(m_);
  if (cuenta_ > 0 && --cuenta_ == 0) cv_.notify_all();
}

bool Pendientes::esperar(std::chrono::milliseconds limite) {
  std::unique_lock l(m_);
  return cv_.wait_for(l, limite, [this] { return cuenta_ == 0; });
}

Pendientes& pendientes_al_salir() {
  static Pendientes p;
  return p;
}

void Turnos::pedir(Lanzar lanzar, std::function<void()> trabajo) {
  {
    std::lock_guard l(m_);
    if (corriendo_ >= maximo_) {
      espera_.emplace_back(std::move(lanzar), std::move(trabajo));
      return;
    }
    ++corriendo_;
  }
  empezar(lanzar, std::move(trabajo));
}

void Turnos::empezar(const Lanzar& lanzar, std::function<void()> trabajo) {
  auto& donde = lanzar;
  donde([this, trabajo = std::move(trabajo)] {
    // The turn passes on however the job ends.
    struct Siguiente {
      Turnos* t;
      ~Siguiente() {
        std::pair<Lanzar, std::function<void()>> proximo;
        {
          std::lock_guard l(t->m_);
          if (t->espera_.empty()) {
            --t->corriendo_;
            return;
          }
          proximo = std::move(t->espera_.front());
          t->espera_.pop_front();
        }
        t->empezar(proximo.first, std::move(proximo.second));
      }
    } siguiente{this};
    trabajo();
  });
}

}  // namespace skiro::shell
