/*
 * Routes the page's requests to their handlers and carries answers, events and scripts back to the
 * window. A command enters through ipc(), which checks it and builds a Llamada, then goes to
 * despachar(), which picks the event commands, a plug-in, the close signal or the builder's
 * handler. Handler answers, channel messages and events return through en_hilo_principal(), whose
 * queue brings work from other threads to the main loop, so usar_ventana() must come before
 * anything is queued. Closing runs from cierre_pedido() to cerrar(), directly when no page
 * listens, otherwise on the page's reply or a timer.
 */
#include "shell/nucleo.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "comun/hex.hpp"
#include "configuracion/configuracion.hpp"
#include "configuracion/perfil_en_uso.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/fuente_aleatoria.hpp"
#include "plataforma/rutas.hpp"
#include "plataforma/sistema.hpp"
#include "shell/argumentos.hpp"
#include "shell/puente.hpp"

namespace skiro::shell {

using plataforma::PedidoIpc;
using plataforma::RespuestaHttp;

namespace {

std::string texto_no_encontrado(std::string_view nombre) { return "comando no encontrado: " + std::string(nombre); }
std::string texto_no_permitido(std::string_view nombre) { return "comando no permitido: " + std::string(nombre); }

// On a request to close, the page is told by this event and answers with the command once its
// session writes are in the store; it is not waited for longer than the bound. Then store
// writes already accepted are waited for, within theirs.
constexpr std::string_view kEventoCierre = "tolvek_cierre";
constexpr std::string_view kCierreListo = "tolvek_cierre_listo";
constexpr auto kEsperaPagina = std::chrono::seconds(3);
constexpr auto kEsperaEscrituras = std::chrono::seconds(4);

bool de_la_aplicacion(std::string_view direccion) {
  const std::string& origen = direcciones_app().origen;
  return direccion.starts_with(origen) && direccion.substr(origen.size()).starts_with('/');
}

}  // namespace

std::optional<std::string> clave_aleatoria() {
  std::array<std::uint8_t, 16> b{};
  if (!plataforma::bytes_aleatorios(b)) return std::nullopt;
  return hex::codificar(b);
}

// The clamp keeps the worker pool between 2 and 4 threads: hardware_concurrency() returns 0 when
// it cannot tell, which gives 2, and 16 gives 4. The pools' failure callback reads constructor_,
// so that member must stay declared before them.
Nucleo::Nucleo(Constructor constructor, Contexto contexto, std::string clave)
    : constructor_(std::move(constructor)),
      contexto_(std::move(contexto)),
      clave_(std::move(clave)),
      trabajadores_(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4), "tolvek-tareas",
                    [this](const std::string& linea) { fallo_de_trabajo(linea); }),
      bloqueantes_(16, "tolvek-bloqueo", [this](const std::string& linea) { fallo_de_trabajo(linea); }),
      filas_(4, "tolvek-filas", [this](const std::string& linea) { fallo_de_trabajo(linea); }) {}

void Nucleo::fallo_de_trabajo(const std::string& linea) {
  if (constructor_.al_fallar_trabajo) constructor_.al_fallar_trabajo(linea, *this);
}

std::expected<plataforma::OpcionesVentana, std::string> Nucleo::opciones_ventana() const {
  // activo() dereferences this pointer directly, so a context without it has to stop here, before
  // a window can ask for files.
  if (!contexto_.activos) return std::unexpected("el contexto no tiene los archivos de la página");
  const auto& v = configuracion::ventana_principal;
  plataforma::OpcionesVentana o;
  o.titulo = constructor_.titulo.empty() ? std::string(v.titulo) : constructor_.titulo;
  o.ancho = v.ancho;
  o.alto = v.alto;
  o.ancho_minimo = v.ancho_minimo;
  o.alto_minimo = v.alto_minimo;
  o.centrada = v.centrada;
  o.visible = constructor_.visible;
  // Only an icon of exactly 32 * 32 * 4 = 4096 bytes is passed on; with any other size the option
  // keeps its default.
  if (contexto_.activos->icono.size() == 32 * 32 * 4) o.icono = contexto_.activos->icono;
  o.esquema_app = configuracion::esquema_app;
  o.esquema_ipc = configuracion::esquema_ipc;
  o.cuerpo_maximo = kCuerpoMaximo;
  o.sin_cors = configuracion::patrones_sin_cors(configuracion::destinos_en_uso());
  // Private browsing leaves carpeta_datos unset. Otherwise the builder's folder wins over the
  // application's own, and having neither is an error.
  if (!constructor_.navegacion_privada) {
    auto carpeta = constructor_.carpeta_datos ? constructor_.carpeta_datos : plataforma::carpeta_aplicacion();
    if (!carpeta) return std::unexpected("no hay carpeta de datos de la aplicación");
    o.carpeta_datos = std::move(carpeta);
  }
  auto agregar = [&](std::string fuente) {
    if (!fuente.empty()) o.scripts.push_back(std::move(fuente));
  };
  agregar(script_puente(clave_));
  for (const auto& p : constructor_.plugins) agregar(p->script_inicio());
  std::string direccion = constructor_.direccion.empty() ? std::string(v.url) : constructor_.direccion;
#ifdef SKIRO_PRUEBAS
  // Test builds only: the end-to-end suites open their fixture pages and read the console,
  // point the page at their own stand-in and give the voice-note suite a test tone.
  agregar(configuracion::script_perfil_prueba());
  if (const char* p = std::getenv("SKIRO_PRUEBAS_PAGINA"); p && *p) direccion = p;
  if (const char* m = std::getenv("SKIRO_PRUEBAS_MICROFONO"); m && *m == '1') o.microfono_simulado = true;
  if (const char* c = std::getenv("SKIRO_PRUEBAS_CONSOLA"); c && *c == '1') o.consola_a_salida = true;
  if (const char* d = std::getenv("SKIRO_PRUEBAS_DIBUJOS"); d && *d) o.dibujos = d;
  // The window benchmarks' probe: a script run at document start that times what the page
  // paints and reports it on the console.
  if (const char* s = std::getenv("SKIRO_PRUEBAS_SONDA"); s && *s) {
    auto fuente = plataforma::leer_archivo(s, 1 << 20);
    if (!fuente) return std::unexpected("SKIRO_PRUEBAS_SONDA: " + fuente.error().texto);
    agregar(std::move(*fuente));
  }
#endif
  o.inicio = direcciones_app().origen + "/" + direccion;
  return o;
}

void Nucleo::al_iniciar() {
  if (constructor_.al_iniciar) constructor_.al_iniciar(*this);
}

// The job is pushed and the flag read under one lock, and only the call that finds the flag false
// asks the window for a run. Three jobs queued before that run starts cause one programar().
void Nucleo::en_hilo_principal(std::function<void()> f) {
  bool programar;
  {
    std::lock_guard l(cola_m_);
    cola_.push_back(std::move(f));
    programar = !cola_programada_;
    cola_programada_ = true;
  }
  if (programar) ventana_->programar([this] { vaciar_cola(); });
}

// Jobs run with the lock released, so they may queue more work, which this same loop then takes.
// The flag is cleared under the lock that saw the queue empty; cleared later, a job pushed in
// between would find it still set and sit there unscheduled.
void Nucleo::vaciar_cola() {
  for (;;) {
    std::function<void()> f;
    {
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

void Nucleo::terminar(int codigo) {
  // Before usar_ventana() there is no window to tear down, so the process is ended directly.
  if (ventana_) ventana_->terminar(codigo);
  plataforma::terminar_proceso(codigo);
}

// The name and payload are copied because the job may run after the caller has returned. Listeners
// are looked up when the job runs, so one added or removed meanwhile counts. Equal keys in a
// multimap keep insertion order, so listeners are served in the order they registered.
void Nucleo::emitir(std::string_view evento, const json& payload) {
  en_hilo_principal([this, evento = std::string(evento), payload] {
    auto [a, b] = oyentes_.equal_range(evento);
    for (auto it = a; it != b; ++it) {
      entregar(it->second.second, json{{"event", evento}, {"id", it->second.first}, {"payload", payload}});
    }
  });
}

// The && guard makes the script do nothing on a page that has no bridge. Invalid UTF-8 is replaced
// because dump() would otherwise throw.
void Nucleo::entregar(std::uint64_t canal, const json& mensaje) {
  ventana_->ejecutar_script("window.puenteTolvek&&window.puenteTolvek.__entregar(" + std::to_string(canal) + "," +
                            mensaje.dump(-1, ' ', false, json::error_handler_t::replace) + ")");
}

// Takes an object with this one key and an unsigned number: {"__canal": 7} gives channel 7, while
// -1 or an extra key gives nothing. The channel copies each message into a queued job, which keeps
// the sending order.
std::optional<Canal> Nucleo::canal_de(const json& v) {
  if (!v.is_object() || v.size() != 1) return std::nullopt;
  auto it = v.find("__canal");
  if (it == v.end() || !it->is_number_unsigned()) return std::nullopt;
  return Canal(it->get<std::uint64_t>(),
               [this](std::uint64_t id, const json& m) { en_hilo_principal([this, id, m] { entregar(id, m); }); });
}

// Listeners point at channels of the page that registered them, so they go with it.
// siguiente_oyente_ is not reset, so an id from the old page cannot name a listener of the new
// one.
void Nucleo::pagina_nueva() { oyentes_.clear(); }

// The first request wins: later ones return at once, and its motivo is the one al_cerrar receives.
void Nucleo::cierre_pedido(std::string_view motivo) {
  if (cerrando_) return;
  cerrando_ = true;
  motivo_cierre_ = motivo;
  // Whoever asked sees the window go at once; what the page still has to finish goes on unseen.
  ventana_->ocultar();
  // Ended from the main loop's own turn, never inside the window's or the page's callback.
  if (oyentes_.find(kEventoCierre) == oyentes_.end()) return en_hilo_principal([this] { cerrar(); });
  emitir(kEventoCierre, nullptr);
  // The bound is a timer of the event loop: jobs that hold every pool thread cannot hold it.
  ventana_->programar_tras(kEsperaPagina, [this] { cerrar(); });
}

// When the builder set al_cerrar, ending the process is left to that hook; terminar(0) runs only
// without one.
void Nucleo::cerrar() {
  if (constructor_.al_cerrar) return constructor_.al_cerrar(motivo_cierre_, *this);
  terminar(0);
}

// The result is ignored: the exit goes on whether or not the writes finished in time.
void Nucleo::al_salir() { (void)pendientes_al_salir().esperar(kEsperaEscrituras); }

bool Nucleo::navegacion_permitida(std::string_view direccion) const {
  return direccion == direcciones_app().origen || de_la_aplicacion(direccion);
}

bool Nucleo::microfono_permitido(std::string_view direccion) const { return de_la_aplicacion(direccion); }

// The address is mapped to a key and the key to an entry; failing at either step gives 404, and an
// entry that does not decompress gives 500. Only pages get the Content-Security-Policy header.
RespuestaHttp Nucleo::activo(std::string_view direccion) {
  const auto& tabla = *contexto_.activos;
  auto clave = configuracion::clave_para(tabla, direccion);
  const configuracion::Activo* a = clave ? configuracion::buscar_activo(tabla, *clave) : nullptr;
  if (!a) return {404, "text/plain", {}, "no encontrado"};
  auto plano = configuracion::descomprimir(*a);
  if (!plano) return {500, "text/plain", {}, "archivo dañado"};
  RespuestaHttp r{200, std::string(configuracion::tipo_contenido(a->clave)), {}, {}};
  if (configuracion::es_pagina(a->clave)) r.cabeceras.emplace_back("Content-Security-Policy", contexto_.politica_html);
  r.cuerpo.assign(plano->begin(), plano->end());
  return r;
}

// Rejections made here call responder directly, while handlers' answers go through the queue. This
// path reaches oyentes_ and cerrando_ without a lock, so it must be entered on the main thread.
void Nucleo::ipc(PedidoIpc pedido, std::function<void(RespuestaHttp)> responder) {
  static const plataforma::Cabeceras cors = {
      {"Access-Control-Allow-Origin", direcciones_app().origen},
      {"Access-Control-Allow-Methods", "POST"},
      {"Access-Control-Allow-Headers", "Content-Type, Tolvek-Clave"},
      {"Vary", "Origin"},
  };
  auto rechazar = [&](int estado, const std::string& texto) {
    responder({estado, "application/json", cors, json(texto).dump(-1, ' ', false, json::error_handler_t::replace)});
  };
  auto veredicto = verificar_pedido(pedido.origen ? pedido.origen->c_str() : nullptr,
                                    pedido.clave ? pedido.clave->c_str() : nullptr, clave_);
  if (veredicto == Veredicto::origen_ajeno || !pedido.de_la_vista) return rechazar(403, "origen no permitido");
  if (pedido.metodo == "OPTIONS") return responder({204, "text/plain", cors, {}});  // a preflight carries no key
  // Tested after the preflight, in which the browser only asks leave to send Tolvek-Clave. Tested
  // earlier, the preflight would be refused and the real request would not follow.
  if (veredicto == Veredicto::clave_incorrecta) return rechazar(403, "clave no válida");
  if (pedido.metodo != "POST") return rechazar(405, "método no permitido");

  // The command: the percent-decoded path after the system's command address.
  std::string_view uri = pedido.direccion;
  const std::string& base = direcciones_app().ipc;
  if (!uri.starts_with(base)) return rechazar(404, texto_no_encontrado(uri));
  uri.remove_prefix(base.size());
  // "plugin%3Aupdater%7Ccheck?x=1" becomes "plugin:updater|check". The query is cut before
  // decoding, so an encoded %3F stays part of the name.
  std::string nombre = configuracion::decodificar_porcentajes(uri.substr(0, uri.find_first_of("?#")));
  if (pedido.estado_cuerpo == PedidoIpc::Cuerpo::excedido || pedido.cuerpo.size() > kCuerpoMaximo) {
    return rechazar(413, "cuerpo demasiado grande: " + nombre);
  }
  if (pedido.estado_cuerpo == PedidoIpc::Cuerpo::ilegible) return rechazar(400, "cuerpo ilegible: " + nombre);

  Carga carga = std::move(pedido.cuerpo);
  if (pedido.tipo == "application/json") {
    const auto& bytes = std::get<std::vector<std::uint8_t>>(carga);
    // With exceptions off, bad input gives a discarded value and carga keeps the raw bytes, so the
    // handler sees bytes and not an error. The reference bytes points into carga and is dead once
    // j is moved in.
    json j = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!j.is_discarded()) carga = std::move(j);
  }
  // The answer may come from any thread; the window takes it on the main thread.
  Respuesta::Enviar enviar = [this, responder = std::move(responder)](int estado, std::string texto) {
    en_hilo_principal([responder, estado, texto = std::move(texto)]() mutable {
      responder({estado, "application/json", cors, std::move(texto)});
    });
  };
  // This object lives until despachar() returns. A handler that answers later must move respuesta
  // out first, or its destructor answers 500 here.
  Llamada llamada{nombre, std::move(carga), Respuesta(std::move(enviar), nombre),
                  [this](const json& v) { return canal_de(v); }};
  despachar(llamada);
}

// "plugin:updater|check" splits into plug-in "updater" and command "check"; a name without the bar
// is refused with 403. A permitted command that no plug-in takes ends as 404.
void Nucleo::despachar(Llamada& llamada) {
  constexpr std::string_view prefijo = "plugin:";
  if (std::string_view(llamada.nombre).starts_with(prefijo)) {
    std::string_view resto = std::string_view(llamada.nombre).substr(prefijo.size());
    auto barra = resto.find('|');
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
    // A handler that kept the call for later has moved respuesta out, and respondida() is then
    // true, so no second answer is tried.
    if (!hecho && !llamada.respuesta.respondida()) llamada.respuesta.rechazar(404, texto_no_encontrado(llamada.nombre));
    return;
  }
  if (llamada.nombre == kCierreListo) {
    // This answer is queued before cerrar(), so the window gets it first.
    llamada.respuesta.ok(nullptr);
    if (cerrando_) en_hilo_principal([this] { cerrar(); });  // heard only while closing
    return;
  }
  bool hecho = constructor_.manejador && constructor_.manejador(llamada, *this);
  if (!hecho && !llamada.respuesta.respondida()) llamada.respuesta.rechazar(404, texto_no_encontrado(llamada.nombre));
}

// Returns true for rejected arguments as well, since the call has then been answered; false means
// an unknown command, which despachar() turns into 404.
bool Nucleo::manejar_evento(std::string_view comando, Llamada& llamada) {
  const json* args = std::get_if<json>(&llamada.carga);
  auto valor = [&](const char* clave) -> const json* {
    if (!args || !args->is_object()) return nullptr;
    auto it = args->find(clave);
    return it == args->end() ? nullptr : &*it;
  };
  auto error_argumento = [&](const char* clave, const char* esperado) {
    shell::rechazar_argumento(llamada.respuesta, llamada.nombre, clave, esperado, valor(clave));
    return true;
  };
  const json* evento_json = valor("event");
  std::optional<std::string> evento;
  if (evento_json && evento_json->is_string()) evento = evento_json->get<std::string>();
  // Passing this line proves that args is a non-null object, because event was read from it. The
  // branches below rely on that when they call args->find().
  if (!evento || !nombre_evento_valido(*evento)) return error_argumento("event", "nombre de evento");
  if (comando == "listen") {
    std::optional<std::uint64_t> canal;
    // Either a bare channel number, 7, or the form {"__canal": 7} is accepted.
    auto it = args->find("handler");
    if (it != args->end()) {
      if (it->is_number_unsigned()) {
        canal = it->get<std::uint64_t>();
      } else if (auto c = canal_de(*it)) {
        canal = c->id();
      }
    }
    if (!canal) return error_argumento("handler", "canal");
    // The page sends this id back as eventId to unlisten. It is separate from the channel id, so
    // several listeners may share a channel.
    std::uint64_t id = siguiente_oyente_++;
    oyentes_.emplace(*evento, std::make_pair(id, *canal));
    llamada.respuesta.ok(id);
    return true;
  }
  if (comando == "unlisten") {
    auto it = args->find("eventId");
    if (it == args->end() || !it->is_number_unsigned()) return error_argumento("eventId", "number >= 0");
    // The id is sought only among this event's listeners. An unknown one removes nothing and still
    // gets null, so unlisten may be repeated.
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
    // A missing payload goes out as null. The event is queued before the answer below, so
    // listeners get it before the caller's promise resolves.
    emitir(*evento, it == args->end() ? json(nullptr) : *it);
    llamada.respuesta.ok(nullptr);
    return true;
  }
  return false;
}

}  // namespace skiro::shell
