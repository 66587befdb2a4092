// The portable shell on a window of the test's own: request checks, routing through the
// allow-list, page events, the main-thread queue and the embedded files with their headers.
// Nothing here needs a display.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "configuracion/activos.hpp"
#include "shell/nucleo.hpp"

namespace {

using skiro::json;
using skiro::plataforma::PedidoIpc;
using skiro::plataforma::RespuestaHttp;
using skiro::shell::Llamada;
using skiro::shell::Nucleo;
using skiro::shell::Servicios;

constexpr std::string_view kClave = "00112233445566778899aabbccddeeff";

// What the window's terminar throws here, so a test sees the exit code.
struct Terminada {
  int codigo;
};

// Runs what the core hands to the main thread when the test drains it, keeps the scripts it
// sends to the page and the timers it sets (a test fires them).
class VentanaFalsa final : public skiro::plataforma::Ventana {
 public:
  void programar(std::function<void()> f) override {
    std::lock_guard l(m_);
    pendientes_.push_back(std::move(f));
    ++programadas;
  }
  void programar_tras(std::chrono::milliseconds espera, std::function<void()> f) override {
    std::lock_guard l(m_);
    temporizadores.emplace_back(espera, std::move(f));
  }
  void ejecutar_script(const std::string& fuente) override { scripts.push_back(fuente); }
  void ocultar() override { ocultada_tras.push_back(scripts.size()); }
  [[noreturn]] void terminar(int codigo) override { throw Terminada{codigo}; }
  [[noreturn]] void correr() override { std::abort(); }

  void drenar() {
    for (;;) {
      std::vector<std::function<void()>> ahora;
      {
        std::lock_guard l(m_);
        ahora.swap(pendientes_);
      }
      if (ahora.empty()) return;
      for (auto& f : ahora) f();
    }
  }

  // The messages delivered to page channel `canal`, in order.
  std::vector<json> entregados(std::uint64_t canal) const {
    const std::string prefijo = "window.puenteTolvek&&window.puenteTolvek.__entregar(" + std::to_string(canal) + ",";
    std::vector<json> r;
    for (const auto& s : scripts) {
      if (s.starts_with(prefijo) && s.ends_with(")")) {
        r.push_back(json::parse(s.substr(prefijo.size(), s.size() - prefijo.size() - 1)));
      }
    }
    return r;
  }

  // The exit code, when what the core ran ended the process; nothing otherwise.
  std::optional<int> drenar_hasta_el_fin() {
    try {
      drenar();
    } catch (const Terminada& t) {
      return t.codigo;
    }
    return std::nullopt;
  }

  int programadas = 0;
  std::vector<std::string> scripts;
  std::vector<std::size_t> ocultada_tras;  // each time it was hidden: how many scripts the page had been sent
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> temporizadores;

 private:
  std::mutex m_;
  std::vector<std::function<void()>> pendientes_;
};

// Answers "plugin:notification|…" with the command it was handed; "fallar" is left unhandled.
class PluginEco final : public skiro::shell::Plugin {
 public:
  std::string_view nombre() const override { return "notification"; }
  bool manejar(std::string_view comando, Llamada& l, Servicios&) override {
    if (comando == "is_permission_granted") return false;
    l.respuesta.ok(json{{"plugin", comando}});
    return true;
  }
};

bool manejador(Llamada& l, Servicios& s) {
  if (l.nombre == "prueba_eco") {
    if (const auto* j = std::get_if<json>(&l.carga)) {
      l.respuesta.ok(json{{"json", *j}});
    } else {
      l.respuesta.ok(json{{"bytes", std::get<std::vector<std::uint8_t>>(l.carga).size()}});
    }
    return true;
  }
  if (l.nombre == "prueba_tarea") {
    auto llamada = std::make_shared<Llamada>(std::move(l));
    s.lanzar_tarea([llamada] { llamada->respuesta.ok("desde un trabajador"); });
    return true;
  }
  return false;
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> brotli(std::string_view s) {
  std::vector<std::uint8_t> r(BrotliEncoderMaxCompressedSize(s.size()));
  std::size_t n = r.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                    reinterpret_cast<const std::uint8_t*>(s.data()), &n, r.data()));
  r.resize(n);
  return r;
}

class NucleoPortable : public ::testing::Test {
 protected:
  NucleoPortable() {
    skiro::shell::Constructor c;
    c.plugins.push_back(std::make_unique<PluginEco>());
    c.manejador = manejador;
    c.navegacion_privada = true;
    skiro::shell::Contexto x;
    x.activos = &tabla_;
    x.politica = "default-src 'self'";
    x.politica_html = "default-src 'self'; script-src 'self' 'sha256-x'";
    nucleo_ = std::make_unique<Nucleo>(std::move(c), std::move(x), std::string(kClave));
    nucleo_->usar_ventana(ventana_);
  }

  static PedidoIpc pedido(std::string nombre, std::string cuerpo = "{}") {
    PedidoIpc p;
    p.metodo = "POST";
    p.direccion = "ipc://localhost/" + nombre;
    p.origen = "tolvek://localhost";
    p.clave = std::string(kClave);
    p.tipo = "application/json";
    p.de_la_vista = true;
    p.cuerpo = bytes(cuerpo);
    return p;
  }

  // The answer, once the main thread has run everything queued for it (a job's answer
  // travels through the queue); nothing when the request was never answered.
  std::optional<RespuestaHttp> enviar(PedidoIpc p, bool esperar_trabajos = false) {
    std::optional<RespuestaHttp> r;
    int veces = 0;
    nucleo_->ipc(std::move(p), [&](RespuestaHttp h) {
      ++veces;
      r = std::move(h);
    });
    for (int i = 0; i < 2000 && esperar_trabajos && !r; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ventana_.drenar();
    }
    ventana_.drenar();
    EXPECT_LE(veces, 1) << "a request is answered once";
    return r;
  }

  json valor(PedidoIpc p) {
    auto r = enviar(std::move(p));
    if (!r) return "sin respuesta";
    return json{{"estado", r->estado}, {"cuerpo", json::parse(r->cuerpo, nullptr, false)}};
  }

  std::vector<std::uint8_t> pagina_ = brotli("<!doctype html><p>hola</p>");
  std::vector<std::uint8_t> script_ = brotli("console.log(1)");
  std::vector<skiro::configuracion::Activo> activos_ = {
      {"/assets/app.js", script_.data(), script_.size(), 14},
      {"/assets/roto.css", script_.data(), script_.size(), 99},  // recorded size disagrees: damaged
      {"/index.html", pagina_.data(), pagina_.size(), 26},
  };
  skiro::configuracion::TablaActivos tabla_{activos_, {}, {}};
  VentanaFalsa ventana_;
  std::unique_ptr<Nucleo> nucleo_;
};

TEST_F(NucleoPortable, ComprobacionesDelPedidoEnSuOrden) {
  struct Caso {
    const char* que;
    std::function<void(PedidoIpc&)> cambiar;
    int estado;
    json cuerpo;
  };
  const Caso casos[] = {
      {"aceptado", [](PedidoIpc&) {}, 200, {{"json", json::object()}}},
      {"otro origen", [](PedidoIpc& p) { p.origen = "http://localhost:5173"; }, 403, "origen no permitido"},
      {"sin origen", [](PedidoIpc& p) { p.origen.reset(); }, 403, "origen no permitido"},
      {"origen con barra", [](PedidoIpc& p) { p.origen = "tolvek://localhost/"; }, 403, "origen no permitido"},
      {"de otra vista", [](PedidoIpc& p) { p.de_la_vista = false; }, 403, "origen no permitido"},
      {"otro origen pesa más que la clave",
       [](PedidoIpc& p) {
         p.origen = "null";
         p.clave.reset();
       },
       403, "origen no permitido"},
      {"sin clave", [](PedidoIpc& p) { p.clave.reset(); }, 403, "clave no válida"},
      {"clave ajena", [](PedidoIpc& p) { p.clave = "00112233445566778899aabbccddeefe"; }, 403, "clave no válida"},
      {"clave cortada", [](PedidoIpc& p) { p.clave = "00112233445566778899aabbccddeef"; }, 403, "clave no válida"},
      {"clave vacía", [](PedidoIpc& p) { p.clave = ""; }, 403, "clave no válida"},
      {"GET", [](PedidoIpc& p) { p.metodo = "GET"; }, 405, "método no permitido"},
      {"GET sin clave",
       [](PedidoIpc& p) {
         p.metodo = "GET";
         p.clave.reset();
       },
       403, "clave no válida"},
      {"otro anfitrión", [](PedidoIpc& p) { p.direccion = "ipc://otro/prueba_eco"; }, 404,
       "comando no encontrado: ipc://otro/prueba_eco"},
      {"cuerpo excedido",
       [](PedidoIpc& p) {
         p.estado_cuerpo = PedidoIpc::Cuerpo::excedido;
         p.cuerpo.clear();
       },
       413, "cuerpo demasiado grande: prueba_eco"},
      {"cuerpo ilegible", [](PedidoIpc& p) { p.estado_cuerpo = PedidoIpc::Cuerpo::ilegible; }, 400,
       "cuerpo ilegible: prueba_eco"},
      {"bytes crudos",
       [](PedidoIpc& p) {
         p.tipo = "application/octet-stream";
         p.cuerpo = bytes("RIFF\x01\x02");
       },
       200,
       {{"bytes", 6}}},
      {"JSON roto llega como bytes", [](PedidoIpc& p) { p.cuerpo = bytes("{\"a\":"); }, 200, {{"bytes", 5}}},
      {"JSON sin tipo llega como bytes", [](PedidoIpc& p) { p.tipo.reset(); }, 200, {{"bytes", 2}}},
      {"nombre con escapes, consulta y fragmento",
       [](PedidoIpc& p) {
         p.direccion = "ipc://localhost/prueba%5Feco?x=1#y";
         p.cuerpo = bytes("[1,\"ñ\"]");
       },
       200,
       {{"json", {1, "ñ"}}}},
      {"comando desconocido", [](PedidoIpc& p) { p.direccion = "ipc://localhost/tolvek_nada"; }, 404,
       "comando no encontrado: tolvek_nada"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    auto p = pedido("prueba_eco");
    c.cambiar(p);
    EXPECT_EQ(valor(std::move(p)), (json{{"estado", c.estado}, {"cuerpo", c.cuerpo}}));
  }
}

TEST_F(NucleoPortable, PreflightSinClaveYCabecerasCors) {
  auto p = pedido("prueba_eco");
  p.metodo = "OPTIONS";
  p.clave.reset();
  auto r = enviar(std::move(p));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 204);
  EXPECT_EQ(r->cuerpo, "");
  // Every answer of the transport, a refusal included, names only the application's origin.
  for (auto q : {std::move(*r), *enviar(pedido("tolvek_nada")), *enviar(pedido("prueba_eco"))}) {
    SCOPED_TRACE(q.estado);
    std::map<std::string, std::string> h(q.cabeceras.begin(), q.cabeceras.end());
    EXPECT_EQ(h["Access-Control-Allow-Origin"], "tolvek://localhost");
    EXPECT_EQ(h["Access-Control-Allow-Headers"], "Content-Type, Tolvek-Clave");
    EXPECT_EQ(h["Vary"], "Origin");
  }
}

TEST_F(NucleoPortable, PluginsPasanPorLaListaPermitida) {
  struct Caso {
    std::string nombre;
    int estado;
    json cuerpo;
  };
  const Caso casos[] = {
      {"plugin:notification|notify", 200, {{"plugin", "notify"}}},
      // Allowed, but its plug-in leaves it: not found, named.
      {"plugin:notification|is_permission_granted", 404,
       "comando no encontrado: plugin:notification|is_permission_granted"},
      // No permission of the window grants it, though the plug-in would answer.
      {"plugin:notification|remove_listener", 403, "comando no permitido: plugin:notification|remove_listener"},
      {"plugin:notification|NOTIFY", 403, "comando no permitido: plugin:notification|NOTIFY"},
      {"plugin:notification", 403, "comando no permitido: plugin:notification"},
      {"plugin:notification|notify|x", 403, "comando no permitido: plugin:notification|notify|x"},
      // Allowed, but no plug-in of that name was built in.
      {"plugin:updater|check", 404, "comando no encontrado: plugin:updater|check"},
      {"plugin:nada|notify", 403, "comando no permitido: plugin:nada|notify"},
      // Only the exact prefix routes to the plug-ins; anything else is the handler's.
      {"Plugin:notification|notify", 404, "comando no encontrado: Plugin:notification|notify"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(valor(pedido(c.nombre)), (json{{"estado", c.estado}, {"cuerpo", c.cuerpo}}));
  }
}

TEST_F(NucleoPortable, RespuestaDeUnTrabajadorSaleEnElHiloPrincipal) {
  const auto principal = std::this_thread::get_id();
  std::optional<RespuestaHttp> r;
  std::thread::id donde;
  nucleo_->ipc(pedido("prueba_tarea"), [&](RespuestaHttp h) {
    donde = std::this_thread::get_id();
    r = std::move(h);
  });
  for (int i = 0; i < 5000 && !r; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ventana_.drenar();
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->estado, 200);
  EXPECT_EQ(r->cuerpo, "\"desde un trabajador\"");
  EXPECT_EQ(donde, principal);
}

TEST_F(NucleoPortable, ColaDelHiloPrincipalEnOrdenYUnaSolaProgramacionPorTanda) {
  std::vector<int> orden;
  std::atomic<int> listos = 0;
  // Two threads queue interleaved work; each one's items keep their order, and the window
  // is asked to run the queue once until it has been drained.
  std::thread a([&] {
    for (int i = 0; i < 500; ++i) nucleo_->en_hilo_principal([&, i] { orden.push_back(i); });
    ++listos;
  });
  std::thread b([&] {
    for (int i = 1000; i < 1500; ++i) nucleo_->en_hilo_principal([&, i] { orden.push_back(i); });
    ++listos;
  });
  a.join();
  b.join();
  EXPECT_EQ(ventana_.programadas, 1);
  ventana_.drenar();
  ASSERT_EQ(orden.size(), 1000u);
  std::vector<int> de_a, de_b;
  for (int v : orden) (v < 1000 ? de_a : de_b).push_back(v);
  EXPECT_TRUE(std::ranges::is_sorted(de_a) && de_a.size() == 500);
  EXPECT_TRUE(std::ranges::is_sorted(de_b) && de_b.size() == 500);
  // Work queued by queued work runs in the same drain; a later batch schedules again.
  nucleo_->en_hilo_principal([&] { nucleo_->en_hilo_principal([&] { orden.push_back(-1); }); });
  EXPECT_EQ(ventana_.programadas, 2);
  ventana_.drenar();
  EXPECT_EQ(orden.back(), -1);
  EXPECT_EQ(ventana_.programadas, 2);
}

TEST_F(NucleoPortable, EventosEscucharEmitirSoltarYPaginaNueva) {
  auto escuchar = [&](std::string evento, json handler) {
    return valor(pedido("plugin:event|listen", json{{"event", evento}, {"handler", handler}}.dump()));
  };
  auto emitir = [&](std::string evento, json payload) {
    return valor(pedido("plugin:event|emit", json{{"event", evento}, {"payload", payload}}.dump()));
  };
  const json ok_nulo = {{"estado", 200}, {"cuerpo", nullptr}};
  EXPECT_EQ(escuchar("modelo:progreso", {{"__canal", 7}}), (json{{"estado", 200}, {"cuerpo", 1}}));
  EXPECT_EQ(escuchar("modelo:progreso", 9), (json{{"estado", 200}, {"cuerpo", 2}}));
  EXPECT_EQ(escuchar("otro", 11), (json{{"estado", 200}, {"cuerpo", 3}}));
  EXPECT_EQ(emitir("modelo:progreso", {{"n", 1}}), ok_nulo);
  nucleo_->emitir("modelo:progreso", json{{"n", 2}});  // from the native side
  ventana_.drenar();
  EXPECT_EQ(ventana_.entregados(7), (std::vector<json>{
                                        {{"event", "modelo:progreso"}, {"id", 1}, {"payload", {{"n", 1}}}},
                                        {{"event", "modelo:progreso"}, {"id", 1}, {"payload", {{"n", 2}}}},
                                    }));
  EXPECT_EQ(ventana_.entregados(9).size(), 2u);
  EXPECT_TRUE(ventana_.entregados(11).empty());

  EXPECT_EQ(valor(pedido("plugin:event|unlisten", R"({"event":"modelo:progreso","eventId":1})")), ok_nulo);
  emitir("modelo:progreso", 3);
  EXPECT_EQ(ventana_.entregados(7).size(), 2u);
  EXPECT_EQ(ventana_.entregados(9).back()["payload"], 3);

  nucleo_->pagina_nueva();  // a new document has none of the old one's listeners
  emitir("modelo:progreso", 4);
  emitir("otro", 4);
  EXPECT_EQ(ventana_.entregados(9).size(), 3u);
  EXPECT_TRUE(ventana_.entregados(11).empty());

  // One text shape for every argument error: command, key, the kind expected, the kind that came.
  struct Malo {
    const char* comando;
    json args;
    const char* texto;
  };
  const Malo malos[] = {
      {"listen",
       {{"event", "a b"}, {"handler", 1}},
       "event de plugin:event|listen: se esperaba nombre de evento, llegó string"},
      {"listen",
       {{"event", ""}, {"handler", 1}},
       "event de plugin:event|listen: se esperaba nombre de evento, llegó string"},
      {"listen", {{"handler", 1}}, "event de plugin:event|listen: se esperaba nombre de evento, llegó nada"},
      {"listen", {{"event", "a"}}, "handler de plugin:event|listen: se esperaba canal, llegó nada"},
      {"listen", {{"event", "a"}, {"handler", -1}}, "handler de plugin:event|listen: se esperaba canal, llegó number"},
      {"listen",
       {{"event", "a"}, {"handler", {{"__canal", 1}, {"x", 2}}}},
       "handler de plugin:event|listen: se esperaba canal, llegó object"},
      {"unlisten",
       {{"event", "a"}, {"eventId", "1"}},
       "eventId de plugin:event|unlisten: se esperaba number >= 0, llegó string"},
      {"emit", {{"event", 5}}, "event de plugin:event|emit: se esperaba nombre de evento, llegó number"},
  };
  for (const auto& m : malos) {
    SCOPED_TRACE(m.args.dump());
    std::string nombre = std::string("plugin:event|") + m.comando;
    EXPECT_EQ(valor(pedido(nombre, m.args.dump())),
              (json{{"estado", 400}, {"cuerpo", std::string("argumento ") + m.texto}}));
  }
}

TEST_F(NucleoPortable, ArchivosDeLaPaginaConSusCabeceras) {
  struct Caso {
    const char* direccion;
    int estado;
    const char* tipo;
    const char* cuerpo;
    bool politica;
  };
  const Caso casos[] = {
      {"tolvek://localhost/", 200, "text/html", "<!doctype html><p>hola</p>", true},
      {"tolvek://localhost/index.html?x=1#y", 200, "text/html", "<!doctype html><p>hola</p>", true},
      {"tolvek://localhost/assets/app.js", 200, "text/javascript", "console.log(1)", false},
      {"tolvek://localhost/assets/roto.css", 500, "text/plain", "archivo dañado", false},
      // An address of no file is the page (the page routes itself), with the page's policy.
      {"tolvek://localhost/ajustes", 200, "text/html", "<!doctype html><p>hola</p>", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.direccion);
    auto r = nucleo_->activo(c.direccion);
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(r.tipo, c.tipo);
    EXPECT_EQ(r.cuerpo, c.cuerpo);
    // Pages carry the policy with the script hashes; nothing else carries a policy.
    auto esperadas = c.politica ? skiro::plataforma::Cabeceras{{"Content-Security-Policy",
                                                                "default-src 'self'; script-src 'self' 'sha256-x'"}}
                                : skiro::plataforma::Cabeceras{};
    EXPECT_EQ(r.cabeceras, esperadas);
  }
}

TEST_F(NucleoPortable, LaVistaNoSaleDeLaAplicacion) {
  struct Caso {
    const char* direccion;
    bool navegar;
    bool microfono;
  };
  const Caso casos[] = {
      {"tolvek://localhost", true, false},
      {"tolvek://localhost/", true, true},
      {"tolvek://localhost/index.html?a#b", true, true},
      {"tolvek://localhost.ejemplo.com/", false, false},
      {"tolvek://localhostx/", false, false},
      {"https://localhost/", false, false},
      {"ipc://localhost/tolvek_sesion_leer", false, false},
      {"about:blank", false, false},
      {"", false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.direccion);
    EXPECT_EQ(nucleo_->navegacion_permitida(c.direccion), c.navegar);
    EXPECT_EQ(nucleo_->microfono_permitido(c.direccion), c.microfono);
  }
}

TEST_F(NucleoPortable, OpcionesDeLaVentana) {
  auto o = nucleo_->opciones_ventana();
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->titulo, "Skiro Nusta");
  EXPECT_EQ(o->esquema_app, "tolvek");
  EXPECT_EQ(o->esquema_ipc, "ipc");
  EXPECT_EQ(o->cuerpo_maximo, 64u * 1024 * 1024);
  EXPECT_FALSE(o->carpeta_datos) << "private browsing keeps no data folder";
  EXPECT_TRUE(o->icono.empty()) << "an icon of the wrong size is left out";
  ASSERT_FALSE(o->scripts.empty());
  // The bridge comes first and holds this run's key; the test plug-in adds no script.
  EXPECT_NE(o->scripts.front().find(std::string(kClave)), std::string::npos);
  EXPECT_NE(o->scripts.front().find("puenteTolvek"), std::string::npos);
}

// A request to close takes the window off the screen, asks the page when it listens and ends at
// once when it does not; the page's bound is a timer of the window's loop, so jobs that hold
// every thread of both pools cannot hold the exit. The end is the builder's al_cerrar when it
// has one, else exit code 0.
TEST_F(NucleoPortable, CierreSeLePreguntaALaPaginaYSuPlazoEsUnTemporizadorDelBucle) {
  struct Caso {
    const char* que;
    const char* motivo;
    bool escucha, contesta, colmar, propio;
  };
  const Caso casos[] = {
      {"la página no escucha", "SIGTERM", false, false, false, false},
      {"la página contesta", "SIGINT", true, true, false, false},
      {"la página calla con los pools llenos", "SIGHUP", true, false, true, false},
      {"botón de cierre, la página calla", "", true, false, false, false},
      {"botón de cierre, la página contesta", "", true, true, false, false},
      {"fin propio, la página no escucha", "SIGTERM", false, false, false, true},
      {"fin propio, la página contesta", "SIGHUP", true, true, false, true},
      {"fin propio, la página calla con los pools llenos", "", true, false, true, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    VentanaFalsa ventana;
    std::vector<std::string> fines;  // what al_cerrar was called with
    // Jobs that hold the pools' threads until the case ends (before the pools are joined).
    std::mutex m;
    std::condition_variable cv;
    bool soltar = false;
    auto esperar = [&] {
      std::unique_lock l(m);
      cv.wait(l, [&] { return soltar; });
    };
    skiro::shell::Constructor c;
    c.navegacion_privada = true;
    if (caso.propio) c.al_cerrar = [&](std::string_view motivo, Servicios&) { fines.emplace_back(motivo); };
    skiro::shell::Contexto x;
    x.activos = &tabla_;
    Nucleo n(std::move(c), std::move(x), std::string(kClave));
    n.usar_ventana(ventana);
    struct Soltar {
      std::mutex& m;
      std::condition_variable& cv;
      bool& soltar;
      ~Soltar() {
        {
          std::lock_guard l(m);
          soltar = true;
        }
        cv.notify_all();
      }
    } soltar_al_final{m, cv, soltar};
    auto llamar = [&](std::string nombre, std::string cuerpo) {
      std::optional<RespuestaHttp> r;
      n.ipc(pedido(std::move(nombre), std::move(cuerpo)), [&](RespuestaHttp h) { r = std::move(h); });
      return r;
    };
    if (caso.escucha) {
      llamar("plugin:event|listen", R"({"event":"tolvek_cierre","target":{"kind":"Any"},"handler":7})");
      ASSERT_EQ(ventana.drenar_hasta_el_fin(), std::nullopt);
    }
    if (caso.colmar) {
      for (int i = 0; i < 40; ++i) {
        n.lanzar_bloqueante(esperar);
        n.lanzar_tarea(esperar);
      }
    }

    n.cierre_pedido(caso.motivo);
    n.cierre_pedido("SIGTERM");  // a second request while closing changes nothing
    std::optional<int> fin = ventana.drenar_hasta_el_fin();
    EXPECT_EQ(ventana.ocultada_tras, std::vector<std::size_t>{0})
        << "the window leaves the screen once, before the page is told";
    if (caso.escucha) {
      EXPECT_EQ(fin, std::nullopt) << "ended before the page was heard";
      EXPECT_TRUE(fines.empty());
      const auto avisos = ventana.entregados(7);
      ASSERT_EQ(avisos.size(), 1u);
      EXPECT_EQ(avisos[0]["event"], "tolvek_cierre");
      ASSERT_EQ(ventana.temporizadores.size(), 1u);
      EXPECT_EQ(ventana.temporizadores[0].first, std::chrono::seconds(3));
      if (caso.contesta) {
        llamar("tolvek_cierre_listo", "{}");
      } else {
        ventana.programar(std::move(ventana.temporizadores[0].second));  // the bound passes
      }
      fin = ventana.drenar_hasta_el_fin();
    } else {
      EXPECT_TRUE(ventana.temporizadores.empty());
    }
    if (caso.propio) {
      EXPECT_EQ(fin, std::nullopt) << "al_cerrar ends the process, not the core";
      EXPECT_EQ(fines, std::vector<std::string>{caso.motivo});
    } else {
      EXPECT_EQ(fin, std::optional<int>(0));
    }
  }
}

// A store line's body runs on threads of its own: jobs that hold every thread of the blocking
// pool (downloads that hang) never keep an accepted store write from running.
TEST_F(NucleoPortable, LaFilaDelAlmacenNoEsperaAlPoolBloqueante) {
  std::mutex m;
  std::condition_variable cv;
  bool soltar = false;
  std::promise<std::thread::id> escrita;
  {
    skiro::shell::Constructor c;
    skiro::shell::Contexto x;
    x.activos = &tabla_;
    Nucleo n(std::move(c), std::move(x), std::string(kClave));
    struct Soltar {
      std::mutex& m;
      std::condition_variable& cv;
      bool& soltar;
      ~Soltar() {
        {
          std::lock_guard l(m);
          soltar = true;
        }
        cv.notify_all();
      }
    } soltar_al_final{m, cv, soltar};
    for (int i = 0; i < 40; ++i) {
      n.lanzar_bloqueante([&] {
        std::unique_lock l(m);
        cv.wait(l, [&] { return soltar; });
      });
    }
    n.lanzar_en_fila([&] { escrita.set_value(std::this_thread::get_id()); });
    auto f = escrita.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the store line waited for the pool";
    EXPECT_NE(f.get(), std::this_thread::get_id());
  }
}

TEST(ClaveAleatoria, TreintaYDosCifrasHexDistintasCadaVez) {
  auto a = skiro::shell::clave_aleatoria();
  auto b = skiro::shell::clave_aleatoria();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

}  // namespace
