#pragma once
// The contract between the shell's transport and whatever answers the page:
// the application's command handler and the plug-ins. Portable: no system call here.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comun/tipos.hpp"

namespace skiro::shell {

// What the page sent: JSON when it came as application/json and parsed, raw bytes otherwise.
using Carga = std::variant<json, std::vector<std::uint8_t>>;

// The answer to one call. Move-only, answered exactly once, from any thread: the
// transport's sender hands it to the main loop. Destroyed unanswered, it rejects the
// call with the shell's own text, so a lost job never leaves the page waiting.
class Respuesta {
 public:
  // Receives the status and the JSON body; must be callable from any thread.
  using Enviar = std::function<void(int estado, std::string cuerpo)>;

  explicit Respuesta(Enviar enviar, std::string comando = {});
  Respuesta(Respuesta&&) noexcept;
  Respuesta& operator=(Respuesta&&) noexcept;
  Respuesta(const Respuesta&) = delete;
  Respuesta& operator=(const Respuesta&) = delete;
  ~Respuesta();

  void ok(const json& valor);                     // 200, resolves the page's promise
  void rechazar(int estado, const json& cuerpo);  // rejects with the decoded body
  void error(const codigo_error& codigo);         // 400 with the error word
  void responder(const resultado<json>& r);       // ok() or error()
  bool respondida() const;

 private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

// An ordered message stream to a page-side channel made by puenteTolvek.canal(fn).
// enviar() may be called from any thread; messages arrive in the order sent.
class Canal {
 public:
  using Enviar = std::function<void(std::uint64_t id, const json& mensaje)>;
  Canal(std::uint64_t id, Enviar enviar) : id_(id), enviar_(std::move(enviar)) {}
  std::uint64_t id() const { return id_; }
  void enviar(const json& mensaje) const { enviar_(id_, mensaje); }

 private:
  std::uint64_t id_;
  Enviar enviar_;
};

// One call from the page, as the transport hands it on after its own checks
// (origin, per-run key, size, and the allow-list for plug-in commands).
struct Llamada {
  std::string nombre;  // the command name as sent ("tolvek_cache_leer", "plugin:updater|check")
  Carga carga;
  Respuesta respuesta;
  // Turns an argument value {"__canal": id} into a channel; nothing for anything else.
  std::function<std::optional<Canal>(const json&)> canal;
};

// What the shell offers to commands and plug-ins. Every member may be called from any
// thread unless it says otherwise.
class Servicios {
 public:
  virtual ~Servicios() = default;
  // Sends {event, id, payload} to every page listener of the event, in order.
  virtual void emitir(std::string_view evento, const json& payload) = 0;
  virtual void en_hilo_principal(std::function<void()> f) = 0;
  virtual void lanzar_tarea(std::function<void()> f) = 0;       // worker pool
  virtual void lanzar_bloqueante(std::function<void()> f) = 0;  // blocking pool (I/O, long jobs)
  // A body of a store line (comandos.hpp, en_fila): on threads no other job takes, so a write
  // accepted before the exit runs whatever holds the blocking pool. Default: the blocking pool.
  virtual void lanzar_en_fila(std::function<void()> f) { lanzar_bloqueante(std::move(f)); }
  // Orderly teardown of the window and view, then _exit(codigo). Never returns.
  [[noreturn]] virtual void terminar(int codigo) = 0;
};

// A shell plug-in: answers "plugin:<nombre()>|<command>" once the allow-list has passed it.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view nombre() const = 0;
  // Handles the command or returns false (the shell then answers not found, naming it).
  virtual bool manejar(std::string_view comando, Llamada& llamada, Servicios& servicios) = 0;
  // Script added at document start to the application's pages (may be empty).
  virtual std::string script_inicio() const { return {}; }
};

}  // namespace skiro::shell
