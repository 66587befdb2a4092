/*
 * Finds a command by name and mode and runs it on a call that it takes over; the argument readers
 * turn that call into the values the body receives.
 */
#include "shell/comandos.hpp"

#include <stdexcept>
#include <string>

namespace skiro::shell {

namespace {
// Modes are bits: ambos (3) & prueba (2) is 2, a match, while ordinario (1) & prueba (2) is 0.
bool en_modo(Modo de, Modo pedido) { return (static_cast<std::uint8_t>(de) & static_cast<std::uint8_t>(pedido)) != 0; }
}  // namespace

std::optional<Texto::Valor> Texto::leer(const Lectura& l) const {
  const std::string* t = argumento_texto(*l.llamada, clave);
  if (t == nullptr) return std::nullopt;
  return std::string_view(*t);
}

std::optional<Bytes::Valor> Bytes::leer(const Lectura& l) const {
  if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&l.llamada->carga)) return Valor(*b);
  return Valor{};
}

std::optional<Avance::Valor> Avance::leer(const Lectura& l) const {
  return Valor([&s = l.servicios, e = evento](const json& mensaje) { s.emitir(e, mensaje); });
}

std::optional<Contestar::Valor> Contestar::leer(const Lectura& l) const {
  // Holding the call keeps it alive until the body answers, even after correr has returned.
  return Valor([llamada = l.llamada](const resultado<json>& r) { llamada->respuesta.responder(r); });
}

void TablaComandos::insertar(Comando c) {
  for (const auto& otro : comandos_) {
    // One name may appear twice if the modes share no bit.
    if (otro.nombre == c.nombre && en_modo(otro.modo, c.modo)) {
      throw std::logic_error("comando registrado dos veces: " + std::string(c.nombre));
    }
  }
  comandos_.push_back(std::move(c));
}

const Comando* TablaComandos::buscar(std::string_view nombre, Modo modo) const {
  for (const auto& c : comandos_) {
    if (c.nombre.size() == nombre.size() && c.nombre == nombre && en_modo(c.modo, modo)) return &c;
  }
  return nullptr;
}

bool TablaComandos::manejar(Llamada& llamada, Servicios& servicios, Modo modo) const {
  const Comando* c = buscar(llamada.nombre, modo);
  if (c == nullptr) return false;
  // The call is moved away only once a command is found, so a false return leaves it intact for
  // another answer.
  c->correr(std::make_shared<Llamada>(std::move(llamada)), servicios);
  return true;
}

}  // namespace skiro::shell
