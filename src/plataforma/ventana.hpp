#pragma once
// The window with its web view: what the system gives the portable shell (src/shell/).
// The window knows nothing of commands, plug-ins or the embedded files: every request of
// the page goes to a Contenido, which answers with plain values.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skiro::plataforma {

using Cabeceras = std::vector<std::pair<std::string, std::string>>;

// One request of the page to the command transport, as plain values.
struct PedidoIpc {
  enum class Cuerpo { completo, excedido, ilegible };
  std::string metodo;
  std::string direccion;              // the full request address
  std::optional<std::string> origen;  // the Origin header
  std::optional<std::string> clave;   // the Tolvek-Clave header
  std::optional<std::string> tipo;    // the media type of Content-Type, parameters off
  bool de_la_vista = false;           // sent by the window's own web view
  Cuerpo estado_cuerpo = Cuerpo::completo;
  std::vector<std::uint8_t> cuerpo;  // complete only when estado_cuerpo says so
};

// An answer to the page: status, media type, extra headers and the body.
struct RespuestaHttp {
  int estado = 200;
  std::string tipo;
  Cabeceras cabeceras;
  std::string cuerpo;
};

// What answers the window. Every member runs on the main thread.
class Contenido {
 public:
  virtual ~Contenido() = default;
  // A request to the application's scheme (a page, script, style, font…).
  virtual RespuestaHttp activo(std::string_view direccion) = 0;
  // A request to the command transport; `responder` is called exactly once, on the main
  // thread, now or later.
  virtual void ipc(PedidoIpc pedido, std::function<void(RespuestaHttp)> responder) = 0;
  // Whether the view may go to `direccion` (links and scripts cannot leave the application).
  virtual bool navegacion_permitida(std::string_view direccion) const = 0;
  // Whether the page now at `direccion` may use the microphone (the system asked).
  virtual bool microfono_permitido(std::string_view direccion) const = 0;
  // A new document was committed: channels of the old one are gone.
  virtual void pagina_nueva() = 0;
  // The user or the system asked the program to end: `motivo` names the system's request
  // (on Linux the signal: "SIGTERM", "SIGINT", "SIGHUP"), empty for the window's close
  // button. The content ends it through Ventana::terminar once it is ready.
  virtual void cierre_pedido(std::string_view motivo) = 0;
  // The window is gone and the process ends when this returns: what must not be cut is
  // finished here.
  virtual void al_salir() = 0;
};

// Where the application's page lives in this system's web view and where its command
// requests go, made from the configured scheme names.
struct Direcciones {
  std::string origen;  // the page's origin, without a slash at the end
  std::string ipc;     // what a command request's address starts with, before the command
};
Direcciones direcciones(std::string_view esquema_app, std::string_view esquema_ipc);

struct OpcionesVentana {
  std::string titulo;
  int ancho = 0, alto = 0, ancho_minimo = 0, alto_minimo = 0;
  bool centrada = false;
  bool visible = true;
  std::span<const std::uint8_t> icono;  // 32×32 RGBA, or empty
  std::string esquema_app;              // served by Contenido::activo, secure and CORS-enabled
  std::string esquema_ipc;              // served by Contenido::ipc
  std::string inicio;                   // the first address the view loads
  std::vector<std::string> scripts;     // run at document start in the application's main frame, in order
  std::vector<std::string> sin_cors;    // "scheme://host/*": addresses the page reads without CORS checks
  std::size_t cuerpo_maximo = 0;        // request bodies longer than this are not read on
  // The web view's storage lives in carpeta_datos/"webview"; nothing means private browsing.
  std::optional<std::filesystem::path> carpeta_datos;
#ifdef SKIRO_PRUEBAS
  bool microfono_simulado = false;  // a test tone instead of a microphone
  bool consola_a_salida = false;    // page console messages to stdout
  std::string dibujos;              // a file each redraw of the view appends its area to
#endif
};

class Ventana {
 public:
  virtual ~Ventana() = default;
  // Runs `f` on the main thread soon. Any thread.
  virtual void programar(std::function<void()> f) = 0;
  // Runs `f` on the main thread once `espera` has passed: a timer of the event loop, which
  // needs no free thread of any pool. Any thread.
  virtual void programar_tras(std::chrono::milliseconds espera, std::function<void()> f) = 0;
  // Runs a script in the page's main frame. Main thread.
  virtual void ejecutar_script(const std::string& fuente) = 0;
  // Takes the window off the screen; its page goes on running. Main thread.
  virtual void ocultar() = 0;
  // Orderly teardown of the window and view, then the process ends with `codigo`. Any thread.
  [[noreturn]] virtual void terminar(int codigo) = 0;
  // The event loop; a request to close (see Contenido::cierre_pedido) goes to the content.
  // Main thread.
  [[noreturn]] virtual void correr() = 0;
};

// Opens the window on `contenido`, which must outlive the process. The error text says why
// it could not (no display, no data folder).
std::expected<std::unique_ptr<Ventana>, std::string> abrir_ventana(const OpcionesVentana& opciones,
                                                                   Contenido& contenido);

}  // namespace skiro::plataforma
