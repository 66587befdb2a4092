/*
 * Runs the application's GTK window with a WebKit page in it and answers that page's requests.
 * arrancar() registers two schemes: tolvek serves the packed page files, and ipc carries commands,
 * which atender_ipc() checks and despachar() hands to the event commands, a plug-in or the
 * program's own handler. Answers, events and channel messages may start on pool threads, so they
 * pass through one queue that is drained on the main thread, where GTK and WebKit are used. A
 * successful run ends in desmontar_y_salir(), which leaves through _exit.
 */
#include "plataforma/shell.hpp"

#include <gtk/gtk.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "comun/hex.hpp"
#include "configuracion/configuracion.hpp"
#include "configuracion/perfil_en_uso.hpp"
#include "plataforma/puente.hpp"
#include "plataforma/rutas.hpp"
#include "plataforma/runtime.hpp"

namespace skiro::plataforma {

namespace {

// 64 MiB, 67108864 bytes: a body of exactly this size is accepted and one byte more gets a 413.
constexpr std::size_t kCuerpoMaximo = 64u * 1024 * 1024;

std::string texto_no_encontrado(std::string_view nombre) { return "comando no encontrado: " + std::string(nombre); }
std::string texto_no_permitido(std::string_view nombre) { return "comando no permitido: " + std::string(nombre); }

const char* razon(int estado) {
  switch (estado) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    default: return "Internal Server Error";
  }
}

// Ends a scheme request with a status, headers and body. Main thread only.
void terminar_pedido(WebKitURISchemeRequest* pedido, int estado, const std::string& tipo, GBytes* cuerpo,
                     const std::vector<std::pair<std::string, std::string>>& cabeceras) {
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(cuerpo);
  WebKitURISchemeResponse* r =
      webkit_uri_scheme_response_new(flujo, static_cast<gint64>(g_bytes_get_size(cuerpo)));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(estado), razon(estado));
  webkit_uri_scheme_response_set_content_type(r, tipo.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : cabeceras) soup_message_headers_append(h, k.c_str(), v.c_str());
  // The response takes ownership of the headers, which is why h is not released below.
  webkit_uri_scheme_response_set_http_headers(r, h);
  webkit_uri_scheme_request_finish_with_response(pedido, r);
  g_object_unref(r);
  g_object_unref(flujo);
}

void terminar_texto(WebKitURISchemeRequest* pedido, int estado, const std::string& tipo, std::string cuerpo,
                    const std::vector<std::pair<std::string, std::string>>& cabeceras) {
  // WebKit may read the body after this function has returned, so the text moves to the heap; the
  // GBytes points into it without a copy and deletes it with its last reference.
  auto* s = new std::string(std::move(cuerpo));
  GBytes* b = g_bytes_new_with_free_func(s->data(), s->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, s);
  terminar_pedido(pedido, estado, tipo, b, cabeceras);
  g_bytes_unref(b);
}

std::string clave_aleatoria() {
  unsigned char b[16];
  // Without a random source the program stops, since a key that could be predicted would make the
  // check in atender_ipc() pointless.
  if (RAND_bytes(b, sizeof b) != 1) {
    std::fputs("Skiro Nusta: sin fuente de azar\n", stderr);
    std::abort();
  }
  return hex::codificar(std::span<const std::uint8_t>(b, sizeof b));
}

// Reads the request body, at most `maximo` + 1 bytes so an oversized one is told apart.
std::optional<std::vector<std::uint8_t>> leer_cuerpo(WebKitURISchemeRequest* pedido, std::size_t maximo,
                                                     bool& demasiado) {
  demasiado = false;
  std::vector<std::uint8_t> datos;
  GInputStream* flujo = webkit_uri_scheme_request_get_http_body(pedido);
  // A request without a body is a valid empty one; nullopt is kept for read errors.
  if (!flujo) return datos;
  std::uint8_t bloque[64 * 1024];
  for (;;) {
    GError* err = nullptr;
    gssize n = g_input_stream_read(flujo, bloque, sizeof bloque, nullptr, &err);
    if (n < 0) {
      g_clear_error(&err);
      g_object_unref(flujo);
      return std::nullopt;
    }
    if (n == 0) break;
    // Checked before the block is added, so datos never grows past maximo; what was read up to
    // then is returned with demasiado set, and the caller must test that flag first.
    if (datos.size() + static_cast<std::size_t>(n) > maximo) {
      demasiado = true;
      break;
    }
    datos.insert(datos.end(), bloque, bloque + n);
  }
  g_object_unref(flujo);
  return datos;
}

// The state that only the main thread touches (window, view, listeners) has no lock; cola_ and
// cola_programada_ are shared with other threads and guarded by cola_m_.
class Shell final : public Servicios {
 public:
  // trabajadores_ gets two to four threads: one core, or an unknown count reported as 0, gives 2,
  // and 16 cores give 4.
  Shell(Constructor c, Contexto x)
      : constructor_(std::move(c)),
        contexto_(std::move(x)),
        clave_(clave_aleatoria()),
        trabajadores_(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4), "tolvek-tareas"),
        bloqueantes_(16, "tolvek-bloqueo") {}

  // Returns only on failure, with the text of the error; a run that starts ends the process
  // instead.
  std::string arrancar();

  // Servicios
  void emitir(std::string_view evento, const json& payload) override;
  void en_hilo_principal(std::function<void()> f) override;
  void lanzar_tarea(std::function<void()> f) override { trabajadores_.lanzar(std::move(f)); }
  // A pool of its own, so that jobs that wait, such as the notification plug-in's D-Bus calls, do
  // not hold up trabajadores_.
  void lanzar_bloqueante(std::function<void()> f) override { bloqueantes_.lanzar(std::move(f)); }
  [[noreturn]] void terminar(int codigo) override;

 private:
  static void al_pedir_activo(WebKitURISchemeRequest* pedido, gpointer yo);
  static void al_pedir_ipc(WebKitURISchemeRequest* pedido, gpointer yo);
  static gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer);
  static gboolean al_pedir_permiso(WebKitWebView*, WebKitPermissionRequest* p, gpointer);
  static void al_cambiar_carga(WebKitWebView*, WebKitLoadEvent e, gpointer yo);
  static void al_destruir(GtkWidget*, gpointer yo);

  void servir_activo(WebKitURISchemeRequest* pedido);
  void atender_ipc(WebKitURISchemeRequest* pedido);
  void despachar(Llamada& llamada);
  bool manejar_evento(std::string_view comando, Llamada& llamada);
  void entregar(std::uint64_t canal, const json& mensaje);
  std::optional<Canal> canal_de(const json& v);
  [[noreturn]] void desmontar_y_salir(int codigo);
  void vaciar_cola();

  Constructor constructor_;
  Contexto contexto_;
  std::string clave_;
  Pool trabajadores_;
  Pool bloqueantes_;

  GtkWidget* ventana_ = nullptr;
  // Borrowed from ventana_, which holds the widget; null before start-up and once the window is
  // gone, and entregar() relies on that to drop late messages.
  WebKitWebView* vista_ = nullptr;
  WebKitWebContext* contexto_web_ = nullptr;
  WebKitWebsiteDataManager* datos_ = nullptr;
  int codigo_salida_ = 0;

  // Work for the main thread, run in the order queued.
  std::mutex cola_m_;
  std::deque<std::function<void()>> cola_;
  // True from the first push until vaciar_cola() finds the queue empty, so at most one drain is
  // pending or running.
  bool cola_programada_ = false;

  // Page listeners: event → (listener id, channel id). Main thread only.
  std::multimap<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> oyentes_;
  // Counts on across page loads, so an id from an old page does not match a listener of the new
  // one.
  std::uint64_t siguiente_oyente_ = 1;
};

void Shell::en_hilo_principal(std::function<void()> f) {
  bool programar;
  {
    std::lock_guard l(cola_m_);
    cola_.push_back(std::move(f));
    programar = !cola_programada_;
    cola_programada_ = true;
  }
  // Called from the main thread, g_main_context_invoke() runs the drain before it returns; from
  // another thread it leaves it to the main loop. If a job of a running drain queues f, the flag
  // is already set and f runs later in that same drain.
  if (programar) {
    g_main_context_invoke(
        nullptr,
        [](gpointer yo) -> gboolean {
          static_cast<Shell*>(yo)->vaciar_cola();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void Shell::vaciar_cola() {
  for (;;) {
    std::function<void()> f;
    {
      // The empty test and the clearing of the flag share one lock: a push lands either before the
      // test and is run, or after it and schedules a new drain.
      std::lock_guard l(cola_m_);
      if (cola_.empty()) {
        cola_programada_ = false;
        return;
      }
      f = std::move(cola_.front());
      cola_.pop_front();
    }
    f();
  }
}

void Shell::emitir(std::string_view evento, const json& payload) {
  // Name and payload are copied, as the caller's may be gone when the job runs. Each listener of
  // the event gets its own message with its own id: two listeners mean two deliveries, none means
  // nothing is sent.
  en_hilo_principal([this, evento = std::string(evento), payload] {
    auto [a, b] = oyentes_.equal_range(evento);
    for (auto it = a; it != b; ++it) {
      entregar(it->second.second, json{{"event", evento}, {"id", it->second.first}, {"payload", payload}});
    }
  });
}

void Shell::entregar(std::uint64_t canal, const json& mensaje) {
  if (!vista_) return;
  // For channel 7 and the message {"a":1} this evaluates __entregar(7,{"a":1}). Invalid UTF-8 in a
  // string is replaced, because dump() would otherwise throw, and a page without the bridge
  // ignores the call.
  std::string js = "window.puenteTolvek&&window.puenteTolvek.__entregar(" + std::to_string(canal) + "," +
                   mensaje.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(vista_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

std::optional<Canal> Shell::canal_de(const json& v) {
  // Only the exact form {"__canal": 7} is a channel; an extra key, a negative number or a string
  // is refused.
  if (!v.is_object() || v.size() != 1) return std::nullopt;
  auto it = v.find("__canal");
  if (it == v.end() || !it->is_number_unsigned()) return std::nullopt;
  // The channel may send from any thread, as each message is queued for the main one; it can keep
  // this because a started shell lives until _exit.
  return Canal(it->get<std::uint64_t>(), [this](std::uint64_t id, const json& m) {
    en_hilo_principal([this, id, m] { entregar(id, m); });
  });
}

void Shell::terminar(int codigo) {
  // The main thread must tear down directly, as waiting for its own queue would never end. Another
  // thread queues the work and sleeps; pause() returns after a signal, so it sits in a loop.
  if (g_main_context_is_owner(g_main_context_default())) desmontar_y_salir(codigo);
  en_hilo_principal([this, codigo] { desmontar_y_salir(codigo); });
  for (;;) pause();
}

void Shell::desmontar_y_salir(int codigo) {
  // The view goes with its window; the context and the data manager after it, so the
  // page storage is written out before the process ends. No static destructors run.
  if (ventana_) {
    // Both members are cleared before the widget is destroyed, so a job run on the way finds no
    // view, and the handler is disconnected so al_destruir() does not call gtk_main_quit().
    GtkWidget* v = ventana_;
    ventana_ = nullptr;
    vista_ = nullptr;
    g_signal_handlers_disconnect_by_data(v, this);
    gtk_widget_destroy(v);
  }
  // Lets pending events finish without blocking; the limit of 1000 rounds keeps a source that is
  // always ready from holding up the exit.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  g_clear_object(&contexto_web_);
  g_clear_object(&datos_);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(codigo);
}

// Reached when the user closes the window; gtk_main() then returns and arrancar() goes on to
// desmontar_y_salir(), which finds ventana_ null and skips the window.
void Shell::al_destruir(GtkWidget*, gpointer yo) {
  auto* s = static_cast<Shell*>(yo);
  s->ventana_ = nullptr;
  s->vista_ = nullptr;
  gtk_main_quit();
}

gboolean Shell::al_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer) {
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* accion = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
    std::string_view u = uri ? uri : "";
    // The slash belongs to the test: without it an address whose host merely begins with ours
    // would pass. The bare origin is let through separately, and a missing address counts as empty
    // and is refused.
    std::string prefijo = std::string(configuracion::origen_app) + "/";
    if (u != configuracion::origen_app && !u.starts_with(prefijo)) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean Shell::al_pedir_permiso(WebKitWebView* vista, WebKitPermissionRequest* p, gpointer) {
  // Only the microphone, only for the application's own page.
  const char* uri = webkit_web_view_get_uri(vista);
  bool propia = uri && std::string_view(uri).starts_with(std::string(configuracion::origen_app) + "/");
  if (propia && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(p)) {
    auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(p);
    // A request for microphone and camera together is refused whole, not cut down to the
    // microphone.
    if (webkit_user_media_permission_is_for_audio_device(m) && !webkit_user_media_permission_is_for_video_device(m) &&
        !webkit_user_media_permission_is_for_display_device(m)) {
      webkit_permission_request_allow(p);
      return TRUE;
    }
  }
  webkit_permission_request_deny(p);
  return TRUE;
}

void Shell::al_cambiar_carga(WebKitWebView*, WebKitLoadEvent e, gpointer yo) {
  // A new page has none of the old page's channels.
  if (e == WEBKIT_LOAD_COMMITTED) static_cast<Shell*>(yo)->oyentes_.clear();
}

void Shell::al_pedir_activo(WebKitURISchemeRequest* pedido, gpointer yo) {
  static_cast<Shell*>(yo)->servir_activo(pedido);
}

void Shell::servir_activo(WebKitURISchemeRequest* pedido) {
  const auto& tabla = *contexto_.activos;
  const char* uri = webkit_uri_scheme_request_get_uri(pedido);
  auto clave = configuracion::clave_para(tabla, uri ? uri : "");
  const configuracion::Activo* a = clave ? configuracion::buscar_activo(tabla, *clave) : nullptr;
  if (!a) {
    terminar_texto(pedido, 404, "text/plain", "no encontrado", {});
    return;
  }
  auto plano = configuracion::descomprimir(*a);
  if (!plano) {
    terminar_texto(pedido, 500, "text/plain", "archivo dañado", {});
    return;
  }
  std::vector<std::pair<std::string, std::string>> cabeceras;
  if (configuracion::es_pagina(a->clave)) cabeceras.emplace_back("Content-Security-Policy", contexto_.politica_html);
  // Same hand-over as in terminar_texto(): the heap vector lives as long as the GBytes.
  auto* v = new std::vector<std::uint8_t>(std::move(*plano));
  GBytes* b = g_bytes_new_with_free_func(v->data(), v->size(),
                                         [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, v);
  terminar_pedido(pedido, 200, std::string(configuracion::tipo_contenido(a->clave)), b, cabeceras);
  g_bytes_unref(b);
}

void Shell::al_pedir_ipc(WebKitURISchemeRequest* pedido, gpointer yo) { static_cast<Shell*>(yo)->atender_ipc(pedido); }

void Shell::atender_ipc(WebKitURISchemeRequest* pedido) {
  const std::vector<std::pair<std::string, std::string>> cors = {
      {"Access-Control-Allow-Origin", std::string(configuracion::origen_app)},
      {"Access-Control-Allow-Methods", "POST"},
      {"Access-Control-Allow-Headers", "Content-Type, Tolvek-Clave"},
      {"Vary", "Origin"},
  };
  // Refusals are sent as a JSON string and with the CORS headers, without which the page could not
  // read the status or the text.
  auto rechazar = [&](int estado, const std::string& texto) {
    terminar_texto(pedido, estado, "application/json", json(texto).dump(-1, ' ', false, json::error_handler_t::replace),
                   cors);
  };
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(pedido);
  const char* origen = h ? soup_message_headers_get_one(h, "Origin") : nullptr;
  const char* clave = h ? soup_message_headers_get_one(h, "Tolvek-Clave") : nullptr;
  const char* metodo = webkit_uri_scheme_request_get_http_method(pedido);
  std::string_view m = metodo ? metodo : "";
  // The verdict is computed once but used in two steps: a foreign origin is refused for every
  // method, while a wrong key is judged only after the preflight has been answered.
  auto veredicto = verificar_pedido(origen, clave, clave_);
  if (veredicto == Veredicto::origen_ajeno || webkit_uri_scheme_request_get_web_view(pedido) != vista_) {
    rechazar(403, "origen no permitido");
    return;
  }
  if (m == "OPTIONS") {  // a preflight carries no key
    terminar_texto(pedido, 204, "text/plain", "", cors);
    return;
  }
  if (veredicto == Veredicto::clave_incorrecta) {
    rechazar(403, "clave no válida");
    return;
  }
  if (m != "POST") {
    rechazar(405, "método no permitido");
    return;
  }
  // The command: the percent-decoded path of ipc://localhost/<name>.
  std::string_view uri = webkit_uri_scheme_request_get_uri(pedido);
  constexpr std::string_view base = "ipc://localhost/";
  if (!uri.starts_with(base)) {
    rechazar(404, texto_no_encontrado(uri));
    return;
  }
  uri.remove_prefix(base.size());
  // The path plugin%3Aevent%7Clisten?x gives plugin:event|listen; the query is cut off before
  // decoding, so an encoded %3F stays in the name.
  std::string nombre = configuracion::decodificar_porcentajes(uri.substr(0, uri.find_first_of("?#")));

  bool demasiado = false;
  auto cuerpo = leer_cuerpo(pedido, kCuerpoMaximo, demasiado);
  if (demasiado) {
    rechazar(413, "cuerpo demasiado grande: " + nombre);
    return;
  }
  if (!cuerpo) {
    rechazar(400, "cuerpo ilegible: " + nombre);
    return;
  }
  Carga carga = std::move(*cuerpo);
  const char* tipo = soup_message_headers_get_content_type(h, nullptr);
  if (tipo && std::string_view(tipo) == "application/json") {
    const auto& bytes = std::get<std::vector<std::uint8_t>>(carga);
    // With exceptions off, a body that is not valid JSON stays as raw bytes; manejar_evento() then
    // finds no arguments and answers 400.
    json j = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!j.is_discarded()) carga = std::move(j);
  }

  // The answer may come long after this function returns, so the request is held until the queued
  // reply has used it. enviar must run just once per request: a second call would release a
  // reference that is no longer ours.
  g_object_ref(pedido);
  Respuesta::Enviar enviar = [this, pedido, cors](int estado, std::string texto) {
    en_hilo_principal([pedido, estado, texto = std::move(texto), cors]() mutable {
      terminar_texto(pedido, estado, "application/json", std::move(texto), cors);
      g_object_unref(pedido);
    });
  };
  // The call lives on this stack frame: a handler that answers later has to move respuesta out, as
  // the notification plug-in does.
  Llamada llamada{nombre, std::move(carga), Respuesta(std::move(enviar), nombre),
                  [this](const json& v) { return canal_de(v); }};
  despachar(llamada);
}

void Shell::despachar(Llamada& llamada) {
  constexpr std::string_view prefijo = "plugin:";
  if (std::string_view(llamada.nombre).starts_with(prefijo)) {
    std::string_view resto = std::string_view(llamada.nombre).substr(prefijo.size());
    auto barra = resto.find('|');
    // plugin:notification|notify splits into notification and notify; a name with no bar is
    // refused below as not allowed.
    std::string_view plugin = resto.substr(0, barra);
    std::string_view comando = barra == std::string_view::npos ? std::string_view{} : resto.substr(barra + 1);
    if (barra == std::string_view::npos || !configuracion::permitido(plugin, comando)) {
      llamada.respuesta.rechazar(403, texto_no_permitido(llamada.nombre));
      return;
    }
    bool hecho = false;
    if (plugin == "event") {
      hecho = manejar_evento(comando, llamada);
    } else {
      for (auto& p : constructor_.plugins) {
        if (p->nombre() == plugin) {
          hecho = p->manejar(comando, llamada, *this);
          break;
        }
      }
    }
    // A handler that returns false without answering must leave respuesta in place for this 404;
    // one that has answered already gets no second answer.
    if (!hecho && !llamada.respuesta.respondida()) llamada.respuesta.rechazar(404, texto_no_encontrado(llamada.nombre));
    return;
  }
  bool hecho = constructor_.manejador && constructor_.manejador(llamada, *this);
  if (!hecho && !llamada.respuesta.respondida()) llamada.respuesta.rechazar(404, texto_no_encontrado(llamada.nombre));
}

bool Shell::manejar_evento(std::string_view comando, Llamada& llamada) {
  const json* args = std::get_if<json>(&llamada.carga);
  auto texto = [&](const char* clave) -> std::optional<std::string> {
    if (!args || !args->is_object()) return std::nullopt;
    auto it = args->find(clave);
    if (it == args->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto error_argumento = [&](const char* clave) {
    llamada.respuesta.rechazar(400, "argumento no válido en " + llamada.nombre + ": " + clave);
    return true;
  };
  auto evento = texto("event");
  // Every event command needs a valid name. Passing this test also proves that args is a JSON
  // object, so the uses of args below need no check.
  if (!evento || !nombre_evento_valido(*evento)) return error_argumento("event");
  if (comando == "listen") {
    std::optional<std::uint64_t> canal;
    auto it = args->find("handler");
    if (it != args->end()) {
      // The handler may be a bare channel number or a {"__canal": n} object.
      if (it->is_number_unsigned()) canal = it->get<std::uint64_t>();
      else if (auto c = canal_de(*it)) canal = c->id();
    }
    if (!canal) return error_argumento("handler");
    std::uint64_t id = siguiente_oyente_++;
    oyentes_.emplace(*evento, std::make_pair(id, *canal));
    llamada.respuesta.ok(id);
    return true;
  }
  if (comando == "unlisten") {
    auto it = args->find("eventId");
    if (it == args->end() || !it->is_number_unsigned()) return error_argumento("eventId");
    // An id counts only under the event it was registered for; an unknown one removes nothing and
    // is still answered with ok. The loop must stop after erase(), which invalidates o.
    auto [a, b] = oyentes_.equal_range(*evento);
    for (auto o = a; o != b; ++o) {
      if (o->second.first == it->get<std::uint64_t>()) {
        oyentes_.erase(o);
        break;
      }
    }
    llamada.respuesta.ok(nullptr);
    return true;
  }
  if (comando == "emit" || comando == "emit_to") {
    auto it = args->find("payload");
    // A missing payload is delivered as null. emit and emit_to reach the same listeners.
    emitir(*evento, it == args->end() ? json(nullptr) : *it);
    llamada.respuesta.ok(nullptr);
    return true;
  }
  return false;
}

std::string Shell::arrancar() {
  if (!gtk_init_check(nullptr, nullptr)) return "no se pudo abrir la pantalla (¿hay una sesión gráfica?)";
  if (!contexto_.activos) return "el contexto no tiene los archivos de la página";

  // An ephemeral manager writes nothing to disk, so no data folder is needed in this case.
  if (constructor_.navegacion_privada) {
    datos_ = webkit_website_data_manager_new_ephemeral();
  } else {
    auto carpeta = constructor_.carpeta_datos ? constructor_.carpeta_datos : carpeta_aplicacion();
    if (!carpeta) return "no hay carpeta de datos de la aplicación";
    const std::string webview = (*carpeta / "webview").string();
    const std::string cache = (*carpeta / "webview" / "cache").string();
    if (g_mkdir_with_parents(webview.c_str(), 0700) != 0) return "no se pudo crear " + webview;
    datos_ = webkit_website_data_manager_new("base-data-directory", webview.c_str(), "base-cache-directory",
                                             cache.c_str(), nullptr);
  }
  contexto_web_ = webkit_web_context_new_with_website_data_manager(datos_);
  // One page from our own origin, never browsed back to: no page cache, a small memory cache.
  webkit_web_context_set_cache_model(contexto_web_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* seg = webkit_web_context_get_security_manager(contexto_web_);
  for (const char* esquema : {"tolvek", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(seg, esquema);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seg, esquema);
  }
  webkit_web_context_register_uri_scheme(contexto_web_, "tolvek", &Shell::al_pedir_activo, this, nullptr);
  webkit_web_context_register_uri_scheme(contexto_web_, "ipc", &Shell::al_pedir_ipc, this, nullptr);

  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  // Scripts go only into the top frame of pages under this pattern, because the bridge script
  // holds the key.
  const char* permitidas[] = {"tolvek://localhost/*", nullptr};
  auto agregar = [&](const std::string& fuente) {
    if (fuente.empty()) return;
    WebKitUserScript* s =
        webkit_user_script_new(fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, permitidas, nullptr);
    webkit_user_content_manager_add_script(contenido, s);
    webkit_user_script_unref(s);
  };
  agregar(script_puente(clave_));
  for (const auto& p : constructor_.plugins) agregar(p->script_inicio());

  WebKitSettings* ajustes = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(ajustes, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(ajustes, FALSE);
  // Needed for the page to record sound at all; al_pedir_permiso() then decides on each request.
  webkit_settings_set_enable_media_stream(ajustes, TRUE);
  // The page draws text, lists and a few small images: software drawing is fast enough, and
  // a composited page holds a GL surface and a backing store per layer for as long as it runs.
  webkit_settings_set_hardware_acceleration_policy(ajustes, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  std::string direccion = constructor_.direccion.empty() ? std::string(configuracion::ventana_principal.url)
                                                         : constructor_.direccion;
#ifdef SKIRO_PRUEBAS
  // Test builds only: the end-to-end suites open their fixture pages and read the console,
  // and point the page at their own stand-in.
  agregar(configuracion::script_perfil_prueba());
  if (const char* p = g_getenv("SKIRO_PRUEBA_PAGINA"); p && *p) direccion = p;
  // A test tone instead of a microphone, for the voice-note suite.
  if (const char* m = g_getenv("SKIRO_PRUEBA_MICROFONO"); m && *m == '1') {
    webkit_settings_set_enable_mock_capture_devices(ajustes, TRUE);
  }
  if (const char* c = g_getenv("SKIRO_PRUEBA_CONSOLA"); c && *c == '1') {
    webkit_settings_set_enable_write_console_messages_to_stdout(ajustes, TRUE);
  }
#endif

  // The web context can only be set while the view is built, so all three go in here; the view
  // holds its own references, hence the two unrefs.
  vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_web_, "settings", ajustes,
                                        "user-content-manager", contenido, nullptr));
  g_object_unref(ajustes);
  g_object_unref(contenido);
  g_signal_connect(vista_, "decide-policy", G_CALLBACK(&Shell::al_decidir), this);
  g_signal_connect(vista_, "permission-request", G_CALLBACK(&Shell::al_pedir_permiso), this);
  g_signal_connect(vista_, "load-changed", G_CALLBACK(&Shell::al_cambiar_carga), this);

  const auto& v = configuracion::ventana_principal;
  ventana_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(ventana_);
  std::string titulo = constructor_.titulo.empty() ? std::string(v.titulo) : constructor_.titulo;
  gtk_window_set_title(w, titulo.c_str());
  gtk_window_set_default_size(w, v.ancho, v.alto);
  GdkGeometry g{};
  g.min_width = v.ancho_minimo;
  g.min_height = v.alto_minimo;
  gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  if (v.centrada) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // 32 by 32 pixels of 4 bytes are 4096 bytes; with another size no icon is set on the window. The
  // bytes are not copied, so the table must outlive the window.
  if (contexto_.activos->icono.size() == 32 * 32 * 4) {
    GBytes* b = g_bytes_new_static(contexto_.activos->icono.data(), contexto_.activos->icono.size());
    GdkPixbuf* icono = gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_icon(w, icono);
    g_object_unref(icono);
    g_bytes_unref(b);
  }
  gtk_container_add(GTK_CONTAINER(ventana_), GTK_WIDGET(vista_));
  g_signal_connect(ventana_, "destroy", G_CALLBACK(&Shell::al_destruir), this);

  std::string inicio = std::string(configuracion::origen_app) + "/" + direccion;
  webkit_web_view_load_uri(vista_, inicio.c_str());
  if (constructor_.visible) {
    gtk_widget_show_all(ventana_);
    gtk_widget_grab_focus(GTK_WIDGET(vista_));
  } else {
    gtk_widget_show(GTK_WIDGET(vista_));  // the view works unmapped; its window is never shown
  }
  // Runs after the page load was started but before the main loop, so window and view already
  // exist for the work it queues.
  if (constructor_.al_iniciar) constructor_.al_iniciar(*this);

  gtk_main();
  desmontar_y_salir(codigo_salida_);
}

}  // namespace

std::string ejecutar(Constructor constructor, Contexto contexto) {
  // Lives until _exit: jobs may still hold it when the process ends.
  auto* shell = new Shell(std::move(constructor), std::move(contexto));
  // Every error return comes before al_iniciar runs and before any request is served, so nothing
  // else holds the shell when it is deleted.
  std::string error = shell->arrancar();
  delete shell;
  return error;
}

}  // namespace skiro::plataforma
