#pragma once
// The shell's own logic, the same on every system: the checks of a command request, the
// routing to the command handler and the plug-ins (through the allow-list), page events,
// the main-thread queue and the embedded files with their headers. The window
// (plataforma::Ventana) only carries requests in and answers and scripts out.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plataforma/ventana.hpp"
#include "shell/ipc.hpp"
#include "shell/runtime.hpp"
#include "shell/shell.hpp"

namespace skiro::shell {

// The largest request body the transport takes.
inline constexpr std::size_t kCuerpoMaximo = 64u * 1024 * 1024;

// A fresh per-run key: 128 random bits as 32 hex digits; nothing without a random source.
std::optional<std::string> clave_aleatoria();

class Nucleo final : public plataforma::Contenido, public Servicios {
 public:
  // `clave` is the key every command request must carry.
  Nucleo(Constructor constructor, Contexto contexto, std::string clave);
  Nucleo(const Nucleo&) = delete;
  Nucleo& operator=(const Nucleo&) = delete;

  // The window to hand work and scripts to; set once it exists, before any request.
  void usar_ventana(plataforma::Ventana& ventana) { ventana_ = &ventana; }

  // What the window is opened with: the configured window, the start address, the data
  // folder and the document-start scripts (the bridge first, then each plug-in's).
  std::expected<plataforma::OpcionesVentana, std::string> opciones_ventana() const;

  // Runs the builder's start-up hook (after the window exists, before the loop).
  void al_iniciar();

  // plataforma::Contenido
  plataforma::RespuestaHttp activo(std::string_view direccion) override;
  void ipc(plataforma::PedidoIpc pedido, std::function<void(plataforma::RespuestaHttp)> responder) override;
  bool navegacion_permitida(std::string_view direccion) const override;
  bool microfono_permitido(std::string_view direccion) const override;
  void pagina_nueva() override;
  void cierre_pedido(std::string_view motivo) override;
  void al_salir() override;

  // Servicios
  void emitir(std::string_view evento, const json& payload) override;
  void en_hilo_principal(std::function<void()> f) override;
  void lanzar_tarea(std::function<void()> f) override { trabajadores_.lanzar(std::move(f)); }
  void lanzar_bloqueante(std::function<void()> f) override { bloqueantes_.lanzar(std::move(f)); }
  void lanzar_en_fila(std::function<void()> f) override { filas_.lanzar(std::move(f)); }
  [[noreturn]] void terminar(int codigo) override;

 private:
  void despachar(Llamada& llamada);
  bool manejar_evento(std::string_view comando, Llamada& llamada);
  void entregar(std::uint64_t canal, const json& mensaje);
  std::optional<Canal> canal_de(const json& v);
  void vaciar_cola();
  void fallo_de_trabajo(const std::string& linea);
  void cerrar();

  Constructor constructor_;
  Contexto contexto_;
  std::string clave_;
  plataforma::Ventana* ventana_ = nullptr;
  Pool trabajadores_;
  Pool bloqueantes_;
  Pool filas_;  // the store lines' bodies: each line runs one at a time

  // Work for the main thread, run in the order queued; the window is asked to run the
  // queue once per batch.
  std::mutex cola_m_;
  std::deque<std::function<void()>> cola_;
  bool cola_programada_ = false;

  // Page listeners: event → (listener id, channel id). Main thread only.
  std::multimap<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> oyentes_;
  std::uint64_t siguiente_oyente_ = 1;
  bool cerrando_ = false;      // main thread only
  std::string motivo_cierre_;  // main thread only
};

}  // namespace skiro::shell
