/*
 * Shows a web page in a GTK window through WebKitGTK and ties its events to a Contenido object.
 * abrir_ventana builds the window and starts the load; correr then runs the GTK loop on that same
 * thread. Requests to the two custom schemes, navigations, permission requests and closing
 * attempts arrive as static callbacks that receive the window object as their last argument and
 * ask contenido_ what to do. Work from other threads enters the loop through programar. Both ways
 * out, correr returning from its loop and terminar, end in desmontar_y_salir, which leaves with
 * _exit.
 */
#include "plataforma/ventana.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>

namespace skiro::plataforma {

namespace {

// Reason phrase of the statuses the shell sends.
const char* razon_http(int estado) {
  switch (estado) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    // A status without a case keeps its own number but carries this phrase: 201 would go out as
    // "201 Internal Server Error". Add a case along with each new status.
    default: return "Internal Server Error";
  }
}

// Ends a scheme request with a status, headers and body. Main thread only.
void terminar_pedido(WebKitURISchemeRequest* pedido, RespuestaHttp r) {
  // The body moves to the heap and the GBytes owns it from here. WebKit may read the stream after
  // this function returns, and the string is deleted only when the last reference to the bytes
  // goes.
  auto* s = new std::string(std::move(r.cuerpo));
  GBytes* cuerpo = g_bytes_new_with_free_func(
      s->data(), s->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, s);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(cuerpo);
  WebKitURISchemeResponse* w = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(g_bytes_get_size(cuerpo)));
  webkit_uri_scheme_response_set_status(w, static_cast<guint>(r.estado), razon_http(r.estado));
  webkit_uri_scheme_response_set_content_type(w, r.tipo.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : r.cabeceras) soup_message_headers_append(h, k.c_str(), v.c_str());
  // The response takes ownership of the headers, so they are not released below with the other
  // objects.
  webkit_uri_scheme_response_set_http_headers(w, h);
  webkit_uri_scheme_request_finish_with_response(pedido, w);
  g_object_unref(w);
  g_object_unref(flujo);
  g_bytes_unref(cuerpo);
}

// Reads the request body, at most `maximo` bytes; one byte more marks it as too large.
PedidoIpc::Cuerpo leer_cuerpo(WebKitURISchemeRequest* pedido, std::size_t maximo, std::vector<std::uint8_t>& datos) {
  GInputStream* flujo = webkit_uri_scheme_request_get_http_body(pedido);
  // A request without a body stream counts as a complete, empty body.
  if (!flujo) return PedidoIpc::Cuerpo::completo;
  auto estado = PedidoIpc::Cuerpo::completo;
  std::vector<std::uint8_t> bloque(64 * 1024);
  for (;;) {
    GError* err = nullptr;
    // A blocking read that may return less than a full block; only 0 means the end.
    gssize n = g_input_stream_read(flujo, bloque.data(), bloque.size(), nullptr, &err);
    if (n < 0) {
      g_clear_error(&err);
      estado = PedidoIpc::Cuerpo::ilegible;
      break;
    }
    if (n == 0) break;
    // Checked before appending, so datos never grows past the limit. With maximo 100000 and two
    // full reads of 65536, the first is kept and the second would make 131072, so reading stops as
    // excedido. A body of exactly maximo bytes passes.
    if (datos.size() + static_cast<std::size_t>(n) > maximo) {
      estado = PedidoIpc::Cuerpo::excedido;
      break;
    }
    datos.insert(datos.end(), bloque.begin(), bloque.begin() + n);
  }
  g_object_unref(flujo);
  // A partial body is never handed on: unless the state is completo, datos comes back empty.
  if (estado != PedidoIpc::Cuerpo::completo) datos.clear();
  return estado;
}

// Returns nullopt when the header, or the whole header set, is absent, which keeps a missing
// header apart from an empty one. The value is copied out of the header set.
std::optional<std::string> cabecera(SoupMessageHeaders* h, const char* nombre) {
  const char* v = h ? soup_message_headers_get_one(h, nombre) : nullptr;
  if (!v) return std::nullopt;
  return std::string(v);
}

// Its address is registered as callback data with GTK, GLib and WebKit, so the object must stay
// alive and in place while the loop can still call back.
class VentanaGtk final : public Ventana {
 public:
  VentanaGtk(const OpcionesVentana& o, Contenido& c)
      : opciones_(o), contenido_(c), hilo_principal_(std::this_thread::get_id()) {}

  std::optional<std::string> abrir();

  void programar(std::function<void()> f) override;
  void programar_tras(std::chrono::milliseconds espera, std::function<void()> f) override;
  void ejecutar_script(const std::string& fuente) override;
  void ocultar() override;
  [[noreturn]] void terminar(int codigo) override;
  [[noreturn]] void correr() override;

 private:
  static void al_pedir_activo(WebKitURISchemeRequest* pedido, gpointer yo);
  static void al_pedir_ipc(WebKitURISchemeRequest* pedido, gpointer yo);
  static gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer yo);
  static gboolean al_pedir_permiso(WebKitWebView* vista, WebKitPermissionRequest* p, gpointer yo);
  static void al_cambiar_carga(WebKitWebView*, WebKitLoadEvent e, gpointer yo);
  static void al_destruir(GtkWidget*, gpointer yo);
  static gboolean al_pedir_cierre(GtkWidget*, GdkEvent*, gpointer yo);
  template <int senal>
  static gboolean al_recibir_senal(gpointer yo);
#ifdef SKIRO_PRUEBAS
  static gboolean al_dibujar(GtkWidget*, cairo_t* cr, gpointer yo);
#endif
  void atender_ipc(WebKitURISchemeRequest* pedido);
  [[noreturn]] void desmontar_y_salir(int codigo);

  OpcionesVentana opciones_;
  // Held by reference: the caller's object must outlive the window.
  Contenido& contenido_;
  const std::thread::id hilo_principal_;  // the thread that opened the window and runs its loop
  // ventana_ and vista_ are cleared together when the window goes, in al_destruir or
  // desmontar_y_salir. Null is what turns ocultar and ejecutar_script into no-ops from then on.
  GtkWidget* ventana_ = nullptr;
  WebKitWebView* vista_ = nullptr;
  WebKitWebContext* contexto_web_ = nullptr;
  WebKitWebsiteDataManager* datos_ = nullptr;
#ifdef SKIRO_PRUEBAS
  std::FILE* dibujos_ = nullptr;
#endif
};

// Hands f to the main loop and can be called from any thread. The function lives on the heap and
// GLib calls soltar to delete it once the task is done.
void VentanaGtk::programar(std::function<void()> f) {
  auto correr = [](gpointer p) -> gboolean {
    (*static_cast<std::function<void()>*>(p))();
    return G_SOURCE_REMOVE;
  };
  auto soltar = [](gpointer p) { delete static_cast<std::function<void()>*>(p); };
  auto* tarea = new std::function<void()>(std::move(f));
  // Another thread always queues: while the loop is not running (before it starts, say) the
  // context is free, and an invoke from that thread would take it and run the task right there.
  if (std::this_thread::get_id() == hilo_principal_) {
    // On the main thread the task runs at once, before programar returns, if this thread owns the
    // context or can acquire it. Callers there must not count on it being deferred.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, correr, tarea, soltar);
  } else {
    g_idle_add_full(G_PRIORITY_DEFAULT, correr, tarea, soltar);
  }
}

void VentanaGtk::programar_tras(std::chrono::milliseconds espera, std::function<void()> f) {
  auto correr = [](gpointer p) -> gboolean {
    (*static_cast<std::function<void()>*>(p))();
    return G_SOURCE_REMOVE;
  };
  auto soltar = [](gpointer p) { delete static_cast<std::function<void()>*>(p); };
  // The wait is clamped to what guint holds: -5 ms becomes 0, and anything above G_MAXUINT becomes
  // G_MAXUINT. Even with 0 the task waits for a turn of the loop, unlike a programar call on the
  // main thread.
  const auto ms = espera.count() < 0 ? 0 : static_cast<guint>(std::min<std::int64_t>(espera.count(), G_MAXUINT));
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, correr, new std::function<void()>(std::move(f)), soltar);
}

// Starts the script and returns without waiting. No callback is given, so neither its result nor
// an exception it throws comes back here. Call it on the main thread, for example from a task
// given to programar.
void VentanaGtk::ejecutar_script(const std::string& fuente) {
  if (!vista_) return;
  webkit_web_view_evaluate_javascript(vista_, fuente.c_str(), static_cast<gssize>(fuente.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void VentanaGtk::ocultar() {
  if (ventana_) gtk_widget_hide(ventana_);
}

// Works from any thread and does not return. The thread that owns the main context tears down
// directly; another one queues the teardown and waits for _exit to end it. On the main thread
// before the loop starts, programar runs the teardown inside the call.
void VentanaGtk::terminar(int codigo) {
  if (g_main_context_is_owner(g_main_context_default())) desmontar_y_salir(codigo);
  programar([this, codigo] { desmontar_y_salir(codigo); });
  // pause returns after each handled signal, so it needs the loop to keep this thread from going
  // on.
  for (;;) pause();
}

void VentanaGtk::desmontar_y_salir(int codigo) {
  // The view goes with its window; the context and the data manager after it, so the
  // page storage is written out before the process ends. No static destructors run.
  if (ventana_) {
    GtkWidget* v = ventana_;
    // Cleared before the destroy, so tasks that run during the teardown find no view to use.
    ventana_ = nullptr;
    vista_ = nullptr;
    // Without this the destroy below would reach al_destruir, which calls gtk_main_quit even when
    // no gtk_main is running, as after correr has left its loop.
    g_signal_handlers_disconnect_by_data(v, this);
    gtk_widget_destroy(v);
  }
  // Lets pending events and queued tasks run without blocking. It stops at the first turn with
  // nothing to dispatch, or after 1000 turns, so sources that keep firing cannot hold up the exit.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  g_clear_object(&contexto_web_);
  g_clear_object(&datos_);
  contenido_.al_salir();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(codigo);
}

void VentanaGtk::correr() {
  // Returns once al_destruir has called gtk_main_quit; by then the window pointers are null and
  // the teardown skips the destroy step.
  gtk_main();
  desmontar_y_salir(0);
}

void VentanaGtk::al_destruir(GtkWidget*, gpointer yo) {
  auto* s = static_cast<VentanaGtk*>(yo);
  s->ventana_ = nullptr;
  s->vista_ = nullptr;
  gtk_main_quit();
}

// The close button and the system's requests to end take the same road: the content finishes
// its writes first (a process cut by the signal's default action would lose them).
gboolean VentanaGtk::al_pedir_cierre(GtkWidget*, GdkEvent*, gpointer yo) {
  static_cast<VentanaGtk*>(yo)->contenido_.cierre_pedido("");
  // TRUE stops GTK from destroying the window by itself; it stays open until the content ends
  // things.
  return TRUE;
}

const char* nombre_senal(int senal) {
  switch (senal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "SIG?";
  }
}

// The callback receives only the user pointer, so the signal number travels as a template
// argument, one instance per signal. GLib calls it from the main loop and not inside the signal
// handler, so it may run ordinary code.
template <int senal>
gboolean VentanaGtk::al_recibir_senal(gpointer yo) {
  static_cast<VentanaGtk*>(yo)->contenido_.cierre_pedido(nombre_senal(senal));
  // Keeps the source installed, so a repeated signal is reported again.
  return G_SOURCE_CONTINUE;
}

#ifdef SKIRO_PRUEBAS
// Logs the clip of each draw as x, y, width and height: a clip from (10, 20) to (110, 70) gives
// "10 20 100 50". FALSE lets the view go on to paint itself.
gboolean VentanaGtk::al_dibujar(GtkWidget*, cairo_t* cr, gpointer yo) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  std::fprintf(static_cast<VentanaGtk*>(yo)->dibujos_, "%d %d %d %d\n", static_cast<int>(x1), static_cast<int>(y1),
               static_cast<int>(x2 - x1), static_cast<int>(y2 - y1));
  return FALSE;
}
#endif

// Requests for a new window are refused outright, and navigations go ahead only if the content
// permits the address. TRUE means the decision was made here; FALSE leaves it to WebKit's default,
// which is also the path for other decision types.
gboolean VentanaGtk::al_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer yo) {
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* accion = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
    if (!static_cast<VentanaGtk*>(yo)->contenido_.navegacion_permitida(uri ? uri : "")) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
  }
  return FALSE;
}

// Grants only microphone capture on its own, and only when the content accepts the address the
// view is showing. A request for audio and video together is denied whole, as is each other kind
// of permission.
gboolean VentanaGtk::al_pedir_permiso(WebKitWebView* vista, WebKitPermissionRequest* p, gpointer yo) {
  const char* uri = webkit_web_view_get_uri(vista);
  bool permitido = uri && static_cast<VentanaGtk*>(yo)->contenido_.microfono_permitido(uri);
  if (permitido && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(p)) {
    auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(p);
    if (webkit_user_media_permission_is_for_audio_device(m) && !webkit_user_media_permission_is_for_video_device(m) &&
        !webkit_user_media_permission_is_for_display_device(m)) {
      webkit_permission_request_allow(p);
      return TRUE;
    }
  }
  webkit_permission_request_deny(p);
  return TRUE;
}

void VentanaGtk::al_cambiar_carga(WebKitWebView*, WebKitLoadEvent e, gpointer yo) {
  // Committed means the new document has started to replace the old one, so the content hears of
  // it before the load finishes. A reload counts too.
  if (e == WEBKIT_LOAD_COMMITTED) static_cast<VentanaGtk*>(yo)->contenido_.pagina_nueva();
}

void VentanaGtk::al_pedir_activo(WebKitURISchemeRequest* pedido, gpointer yo) {
  const char* uri = webkit_uri_scheme_request_get_uri(pedido);
  terminar_pedido(pedido, static_cast<VentanaGtk*>(yo)->contenido_.activo(uri ? uri : ""));
}

void VentanaGtk::al_pedir_ipc(WebKitURISchemeRequest* pedido, gpointer yo) {
  static_cast<VentanaGtk*>(yo)->atender_ipc(pedido);
}

// Copies what the content needs from the request into a PedidoIpc and passes it on with a function
// that sends the answer. Methods other than POST leave the body state at its initial value.
void VentanaGtk::atender_ipc(WebKitURISchemeRequest* pedido) {
  PedidoIpc p;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(pedido);
  const char* metodo = webkit_uri_scheme_request_get_http_method(pedido);
  const char* uri = webkit_uri_scheme_request_get_uri(pedido);
  p.metodo = metodo ? metodo : "";
  p.direccion = uri ? uri : "";
  p.origen = cabecera(h, "Origin");
  p.clave = cabecera(h, "Tolvek-Clave");
  // libsoup returns the type without its parameters: "text/plain; charset=utf-8" gives
  // "text/plain".
  if (const char* t = h ? soup_message_headers_get_content_type(h, nullptr) : nullptr) p.tipo = t;
  p.de_la_vista = webkit_uri_scheme_request_get_web_view(pedido) == vista_;
  // Only a request the transport will look at is worth reading.
  if (p.metodo == "POST") p.estado_cuerpo = leer_cuerpo(pedido, opciones_.cuerpo_maximo, p.cuerpo);
  // Keeps the request alive for an answer that comes after this callback returns. The answer
  // function drops this reference, so it must be called exactly once, on the main thread: a second
  // call would use a released request, and no call leaves the page waiting.
  g_object_ref(pedido);
  contenido_.ipc(std::move(p), [pedido](RespuestaHttp r) {
    terminar_pedido(pedido, std::move(r));
    g_object_unref(pedido);
  });
}

std::optional<std::string> VentanaGtk::abrir() {
  // Unlike gtk_init, this returns false without a display instead of ending the process, so the
  // caller gets a message.
  if (!gtk_init_check(nullptr, nullptr)) return "no se pudo abrir la pantalla (¿hay una sesión gráfica?)";

  if (!opciones_.carpeta_datos) {
    // With no data folder, page storage stays in memory and goes with the process.
    datos_ = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string webview = (*opciones_.carpeta_datos / "webview").string();
    const std::string cache = (*opciones_.carpeta_datos / "webview" / "cache").string();
    // Mode 0700 applies to the folders created here; existing ones keep theirs.
    if (g_mkdir_with_parents(webview.c_str(), 0700) != 0) return "no se pudo crear " + webview;
    datos_ = webkit_website_data_manager_new("base-data-directory", webview.c_str(), "base-cache-directory",
                                             cache.c_str(), nullptr);
  }
  contexto_web_ = webkit_web_context_new_with_website_data_manager(datos_);
  // One page from our own origin, never browsed back to: no page cache, a small memory cache.
  webkit_web_context_set_cache_model(contexto_web_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* seg = webkit_web_context_get_security_manager(contexto_web_);
  for (const std::string& esquema : {opciones_.esquema_app, opciones_.esquema_ipc}) {
    // A secure scheme gives its pages the APIs browsers keep for secure contexts, microphone
    // capture among them. The CORS registration lets a page of one scheme send cross-origin
    // requests to the other.
    webkit_security_manager_register_uri_scheme_as_secure(seg, esquema.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seg, esquema.c_str());
  }
  webkit_web_context_register_uri_scheme(contexto_web_, opciones_.esquema_app.c_str(), &VentanaGtk::al_pedir_activo,
                                         this, nullptr);
  webkit_web_context_register_uri_scheme(contexto_web_, opciones_.esquema_ipc.c_str(), &VentanaGtk::al_pedir_ipc, this,
                                         nullptr);

  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  const std::string patron = opciones_.esquema_app + "://localhost/*";
  const char* permitidas[] = {patron.c_str(), nullptr};
  for (const auto& fuente : opciones_.scripts) {
    WebKitUserScript* s = webkit_user_script_new(fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, permitidas, nullptr);
    webkit_user_content_manager_add_script(contenido, s);
    webkit_user_script_unref(s);
  }

  WebKitSettings* ajustes = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(ajustes, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(ajustes, FALSE);
  // Makes getUserMedia available to the page; each capture request still goes through
  // al_pedir_permiso.
  webkit_settings_set_enable_media_stream(ajustes, TRUE);
  // The page draws text, lists and a few small images: software drawing is fast enough, and
  // a composited page holds a GL surface and a backing store per layer for as long as it runs.
  webkit_settings_set_hardware_acceleration_policy(ajustes, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef SKIRO_PRUEBAS
  if (opciones_.microfono_simulado) webkit_settings_set_enable_mock_capture_devices(ajustes, TRUE);
  if (opciones_.consola_a_salida) webkit_settings_set_enable_write_console_messages_to_stdout(ajustes, TRUE);
#endif

  // The context can only be set at construction, hence g_object_new with properties. The view
  // starts with a floating reference that gtk_container_add takes over later, so it is not
  // released here.
  vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_web_, "settings", ajustes,
                                        "user-content-manager", contenido, nullptr));
  g_object_unref(ajustes);
  g_object_unref(contenido);
  if (!opciones_.sin_cors.empty()) {
    std::vector<const char*> lista;
    lista.reserve(opciones_.sin_cors.size() + 1);
    for (const auto& p : opciones_.sin_cors) lista.push_back(p.c_str());
    // WebKit finds the end of the list by this null; the extra slot was reserved for it.
    lista.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(vista_, lista.data());
  }
  g_signal_connect(vista_, "decide-policy", G_CALLBACK(&VentanaGtk::al_decidir), this);
  g_signal_connect(vista_, "permission-request", G_CALLBACK(&VentanaGtk::al_pedir_permiso), this);
  g_signal_connect(vista_, "load-changed", G_CALLBACK(&VentanaGtk::al_cambiar_carga), this);

  ventana_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(ventana_);
  gtk_window_set_title(w, opciones_.titulo.c_str());
  gtk_window_set_default_size(w, opciones_.ancho, opciones_.alto);
  GdkGeometry g{};
  g.min_width = opciones_.ancho_minimo;
  g.min_height = opciones_.alto_minimo;
  gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  if (opciones_.centrada) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // Only an icon of 32 by 32 pixels with 4 bytes each, 4096 bytes in all, is used; another size
  // leaves the default icon. The bytes are not copied, so the pixels in opciones_ must last as
  // long as the icon.
  if (opciones_.icono.size() == 32 * 32 * 4) {
    GBytes* b = g_bytes_new_static(opciones_.icono.data(), opciones_.icono.size());
    GdkPixbuf* icono = gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_icon(w, icono);
    g_object_unref(icono);
    g_bytes_unref(b);
  }
  gtk_container_add(GTK_CONTAINER(ventana_), GTK_WIDGET(vista_));
#ifdef SKIRO_PRUEBAS
  // What each update of the page redrew, for the suites that check it stays small.
  if (!opciones_.dibujos.empty()) {
    dibujos_ = std::fopen(opciones_.dibujos.c_str(), "a");
    if (!dibujos_) return "SKIRO_PRUEBAS_DIBUJOS: no se puede abrir " + opciones_.dibujos;
    // Line buffering writes out each line as it is completed. The exit path flushes only stdout
    // and stderr, so fully buffered lines would be lost at _exit.
    std::setvbuf(dibujos_, nullptr, _IOLBF, 0);
    g_signal_connect(vista_, "draw", G_CALLBACK(&VentanaGtk::al_dibujar), this);
  }
#endif
  g_signal_connect(ventana_, "destroy", G_CALLBACK(&VentanaGtk::al_destruir), this);
  g_signal_connect(ventana_, "delete-event", G_CALLBACK(&VentanaGtk::al_pedir_cierre), this);
  g_unix_signal_add(SIGTERM, &VentanaGtk::al_recibir_senal<SIGTERM>, this);
  g_unix_signal_add(SIGINT, &VentanaGtk::al_recibir_senal<SIGINT>, this);
  g_unix_signal_add(SIGHUP, &VentanaGtk::al_recibir_senal<SIGHUP>, this);

  // Loading comes after the schemes, scripts and signal handlers are in place, so the first page
  // already passes through all of them.
  webkit_web_view_load_uri(vista_, opciones_.inicio.c_str());
  if (opciones_.visible) {
    gtk_widget_show_all(ventana_);
    gtk_widget_grab_focus(GTK_WIDGET(vista_));
  } else {
    gtk_widget_show(GTK_WIDGET(vista_));  // the view works unmapped; its window is never shown
  }
  return std::nullopt;
}

}  // namespace

// Call it on the thread that will run correr, since the constructor records the current thread as
// the main one. The options are copied into the window. On failure the caller gets the error text
// and no window.
std::expected<std::unique_ptr<Ventana>, std::string> abrir_ventana(const OpcionesVentana& opciones,
                                                                   Contenido& contenido) {
  auto v = std::make_unique<VentanaGtk>(opciones, contenido);
  if (auto error = v->abrir()) return std::unexpected(std::move(*error));
  return v;
}

}  // namespace skiro::plataforma
