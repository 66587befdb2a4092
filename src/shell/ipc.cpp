/*
 * Delivers one call's answer to the transport. ok(), error() and responder() end in rechazar(),
 * which marks respondida and sends through enviar. The destructor and move assignment close a call
 * still open with a 500 naming its command.
 */
#include "shell/ipc.hpp"

#include <atomic>
#include <cassert>

namespace skiro::shell {

struct Respuesta::Estado {
  Enviar enviar;
  std::string comando;
  std::atomic<bool> respondida{false};
};

Respuesta::Respuesta(Enviar enviar, std::string comando) : estado_(std::make_unique<Estado>()) {
  estado_->enviar = std::move(enviar);
  estado_->comando = std::move(comando);
}

Respuesta::Respuesta(Respuesta&&) noexcept = default;

Respuesta& Respuesta::operator=(Respuesta&& otra) noexcept {
  if (this != &otra) {
    if (estado_ && !estado_->respondida.load()) {
      rechazar(500, "comando sin respuesta: " + estado_->comando);
    }
    estado_ = std::move(otra.estado_);
  }
  return *this;
}

Respuesta::~Respuesta() {
  if (estado_ && !estado_->respondida.load()) {
    rechazar(500, "comando sin respuesta: " + estado_->comando);
  }
}

// A moved-from object has no estado_ and counts as answered, so code that gave the answer away
// sends no second one.
bool Respuesta::respondida() const { return !estado_ || estado_->respondida.load(); }

void Respuesta::rechazar(int estado, const json& cuerpo) {
  // exchange() tests and marks in one step, so of two threads answering together only one sends.
  if (!estado_ || estado_->respondida.exchange(true)) {
    assert(false && "a call answered twice");
    return;
  }
  // Text was checked for valid UTF-8 where it was made; replace rather than throw here.
  estado_->enviar(estado, cuerpo.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Respuesta::ok(const json& valor) { rechazar(200, valor); }

void Respuesta::error(const codigo_error& codigo) { rechazar(400, json(codigo)); }

void Respuesta::responder(const resultado<json>& r) {
  if (r) {
    ok(*r);
  } else {
    error(r.error());
  }
}

}  // namespace skiro::shell
