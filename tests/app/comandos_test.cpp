#include "app/comandos.hpp"
#include "enlaces/comandos.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "comun/registro.hpp"
#include "shell/runtime.hpp"
#include "tests/comun/llamadas.hpp"

namespace {

using namespace prueba_comun;
using skiro::resultado;
using skiro::shell::Carga;
using skiro::shell::Hilo;
using skiro::shell::Modo;
using skiro::shell::TablaComandos;
namespace sh = skiro::shell;
namespace pl = skiro::plataforma;

const TablaComandos& tabla() { return skiro::tabla_aplicacion(); }

std::set<std::string> nombres(Modo modo) {
  std::set<std::string> n;
  for (const auto& c : tabla().comandos()) {
    if (tabla().buscar(c.nombre, modo) == &c) n.emplace(c.nombre);
  }
  return n;
}

// The command surface of each handler, and where each body runs: on the main thread only
// what is quick; what reads or hashes the model file, runs whisper, or waits on the
// credential store or a cache file, never holds the loop.
TEST(TablaAplicacion, CadaManejadorConoceSusComandosYSuHilo) {
  EXPECT_EQ(nombres(Modo::ordinario),
            (std::set<std::string>{"tolvek_cache_leer", "tolvek_cache_guardar", "tolvek_cache_borrar",
                                   "tolvek_sesion_leer", "tolvek_sesion_guardar", "tolvek_sesion_borrar",
                                   "tolvek_modelo_estado", "tolvek_modelo_bajar", "tolvek_transcribir",
                                   "tolvek_abrir_enlace", "tolvek_copia_reemplazable"}));
  EXPECT_EQ(nombres(Modo::prueba),
            (std::set<std::string>{"tolvek_prueba_ui", "tolvek_sesion_leer", "tolvek_sesion_guardar",
                                   "tolvek_sesion_borrar", "tolvek_copia_reemplazable"}));
  const std::map<std::string, std::pair<Hilo::Pool, std::size_t>> hilos = {
      {"tolvek_modelo_estado", {Hilo::bloqueante, 0}},
      {"tolvek_modelo_bajar", {Hilo::bloqueante, 0}},
      {"tolvek_transcribir", {Hilo::bloqueante, 2}},  // whisper's memory: two at once
      // the credential store and the cache files: one at a time, in order, off the loop
      {"tolvek_sesion_leer", {Hilo::bloqueante, 1}},
      {"tolvek_sesion_guardar", {Hilo::bloqueante, 1}},
      {"tolvek_sesion_borrar", {Hilo::bloqueante, 1}},
      {"tolvek_cache_leer", {Hilo::bloqueante, 1}},
      {"tolvek_cache_guardar", {Hilo::bloqueante, 1}},
      {"tolvek_cache_borrar", {Hilo::bloqueante, 1}},
  };
  for (const auto& c : tabla().comandos()) {
    auto it = hilos.find(std::string(c.nombre));
    const auto esperado = it == hilos.end() ? std::pair{Hilo::principal, std::size_t{0}} : it->second;
    EXPECT_EQ(c.hilo.pool, esperado.first) << c.nombre;
    EXPECT_EQ(c.hilo.a_la_vez, esperado.second) << c.nombre;
  }
  // One line for the session, one for the cache: a session read never waits behind a cache save.
  const auto fila = [](const char* n) { return tabla().buscar(n, Modo::ordinario)->hilo.fila; };
  EXPECT_NE(fila("tolvek_sesion_leer"), nullptr);
  EXPECT_EQ(fila("tolvek_sesion_guardar"), fila("tolvek_sesion_leer"));
  EXPECT_EQ(fila("tolvek_sesion_borrar"), fila("tolvek_sesion_leer"));
  EXPECT_EQ(fila("tolvek_cache_guardar"), fila("tolvek_cache_leer"));
  EXPECT_EQ(fila("tolvek_cache_borrar"), fila("tolvek_cache_leer"));
  EXPECT_NE(fila("tolvek_cache_leer"), fila("tolvek_sesion_leer"));
}

TEST(TablaAplicacion, SoloElNombreExactoSeAtiende) {
  struct Caso {
    std::string nombre;
    Modo modo;
  };
  const std::vector<Caso> ajenos = {
      {"tolvek_cache_leer ", Modo::ordinario},          // trailing blank, 18 bytes
      {"TOLVEK_CACHE_LEER", Modo::ordinario},           // upper case
      {"tolvek_cache_lee", Modo::ordinario},            // 16 bytes
      {"tolvek_sesion_guardarx", Modo::ordinario},      // 22
      {"tolvek_sesion_guardarxx", Modo::ordinario},     // 23
      {"tolvek_copia_reemplazabl_", Modo::ordinario},   // 25, one byte off
      {"tolvek_copia_reemplazablee", Modo::ordinario},  // 26
      {"tolvek_copia_reemplazab", Modo::ordinario},     // 23
      {"tolvek_cache_guardar_x_x", Modo::ordinario},    // 24
      {"", Modo::ordinario},
      {std::string("tolvek_cache_leer\0", 18), Modo::ordinario},
      {"tolvek_prueba_ui", Modo::ordinario},  // the test mode's own
      {"tolvek_cache_leer", Modo::prueba},    // never reachable in a test run
      {"tolvek_modelo_estado", Modo::prueba},
      {"tolvek_transcribir", Modo::prueba},
      {"tolvek_abrir_enlace", Modo::prueba},
      {"tolvek_prueba_UI", Modo::prueba},
      {"plugin:updater|check", Modo::prueba},
  };
  ServiciosPrueba s;
  for (const auto& c : ajenos) {
    Registro r;
    {
      auto l = r.llamada(c.nombre, json{{"userId", "u"}, {"value", "v"}, {"url", "https://x/"}, {"pantalla", "x"}});
      EXPECT_FALSE(tabla().manejar(l, s, c.modo)) << c.nombre;
      EXPECT_FALSE(l.respuesta.respondida()) << c.nombre;  // the shell answers not found
      l.respuesta.rechazar(404, "no encontrado");
    }
    EXPECT_EQ(r.envios.size(), 1u) << c.nombre;
  }
  EXPECT_EQ(s.tareas + s.bloqueantes, 0);
  EXPECT_TRUE(s.emitidos.empty());
}

// Every text argument of every registered command, absent or of another type, and a raw or
// non-object payload: the call is rejected with the one argument error naming the command,
// the key and what came, before any body runs. Arguments are read in order: when an earlier
// one is bad, a later bad one is not looked at.
TEST(TablaAplicacion, CadaArgumentoAusenteOMalTipadoSeRechazaAntesDelCuerpo) {
  const std::vector<std::pair<json, std::string>> malos = {
      {json(nullptr), "null"}, {json(5), "number"},        {json(1.5), "number"},
      {json(true), "boolean"}, {json::object(), "object"}, {json::array({"x"}), "array"},
  };
  int recorridos = 0;
  for (const auto& c : tabla().comandos()) {
    const Modo modo = c.modo == Modo::prueba ? Modo::prueba : Modo::ordinario;
    auto rechazo = [&](const Carga& carga, std::string_view clave, std::string_view llego) {
      Registro r;
      ServiciosPrueba s;
      {
        auto l = r.llamada(std::string(c.nombre), carga);
        EXPECT_TRUE(tabla().manejar(l, s, modo));
      }
      ASSERT_EQ(r.envios.size(), 1u) << c.nombre;
      EXPECT_EQ(r.envios[0].first, 400) << c.nombre;
      EXPECT_EQ(json::parse(r.envios[0].second), sh::texto_error_argumento(c.nombre, clave, "string", llego))
          << c.nombre;
      EXPECT_EQ(s.bloqueantes, 0) << c.nombre << ": no job may start";
    };
    if (c.textos.empty()) continue;
    ++recorridos;
    rechazo(bytes("{\"userId\":\"u\",\"value\":\"v\"}"), c.textos[0], "bytes");
    rechazo(json::array({"u"}), c.textos[0], "nada");
    rechazo(json(nullptr), c.textos[0], "nada");
    for (std::size_t i = 0; i < c.textos.size(); ++i) {
      // Earlier keys good, this one bad, later ones bad as well.
      json base = {{"app", "ignorado"}};
      for (std::size_t j = 0; j < i; ++j) base[std::string(c.textos[j])] = "bien";
      rechazo(base, c.textos[i], "nada");
      for (const auto& [valor, tipo] : malos) {
        json carga = base;
        for (std::size_t j = i; j < c.textos.size(); ++j) carga[std::string(c.textos[j])] = valor;
        rechazo(carga, c.textos[i], tipo);
      }
    }
  }
  EXPECT_GE(recorridos, 6);  // cache ×3, sesion_guardar, abrir_enlace, prueba_ui
}

// The mechanics of a table, on bodies that record their calls.
struct Anotador {
  std::mutex m;
  std::vector<std::string> llamadas;
  void anotar(std::string s) {
    std::lock_guard g(m);
    llamadas.push_back(std::move(s));
  }
};

TEST(TablaComandos, ArgumentosEnOrdenYCadaClaseDeRespuesta) {
  Anotador a;
  TablaComandos t;
  using sh::avance, sh::Avance, sh::bloqueante, sh::con, sh::contestar, sh::Contestar, sh::principal,
      sh::sin_argumentos, sh::texto;
  t.agregar("dos", con(texto("b"), texto("a")), principal, [&](std::string_view b, std::string_view x) {
    a.anotar("dos:" + std::string(b) + ":" + std::string(x));
    return resultado<json>(json{{"b", b}});
  });
  t.agregar("falla", sin_argumentos, principal, [&]() -> resultado<json> { return std::unexpected("palabra_fallo"); });
  t.agregar("si", con(sh::bytes), principal, [&](std::span<const std::uint8_t> b) { return b.size() == 3; });
  t.agregar("avanza", con(avance("ev"), texto("x")), bloqueante, [&](const Avance::Valor& emitir, std::string_view x) {
    emitir(json{{"x", x}});
    return resultado<json>(json(nullptr));
  });
  std::function<void(const resultado<json>&)> pendiente;
  t.agregar("luego", con(texto("x"), contestar), principal,
            [&](std::string_view, const Contestar::Valor& responder) { pendiente = responder; });

  struct Caso {
    std::string nombre;
    Carga carga;
    std::pair<int, std::string> envio;
  };
  const std::vector<Caso> casos = {
      {"dos", json{{"a", "1"}, {"b", "2"}, {"otra", 3}}, {200, R"({"b":"2"})"}},
      {"falla", bytes("\x01"), {400, R"("palabra_fallo")"}},  // no arguments: any payload
      {"falla", bytes("{no json"), {400, R"("palabra_fallo")"}},
      {"falla", json(3), {400, R"("palabra_fallo")"}},
      {"si", bytes("abc"), {200, "true"}},
      {"si", json{{"x", 1}}, {200, "false"}},  // a JSON payload comes as no bytes
  };
  for (const auto& c : casos) {
    Registro r;
    ServiciosPrueba s;
    {
      auto l = r.llamada(c.nombre, c.carga);
      EXPECT_TRUE(t.manejar(l, s, Modo::ordinario));
    }
    EXPECT_EQ(r.envios, (std::vector<std::pair<int, std::string>>{c.envio})) << c.nombre;
    EXPECT_EQ(s.bloqueantes, 0) << c.nombre;
  }
  EXPECT_EQ(a.llamadas, std::vector<std::string>{"dos:2:1"});
  EXPECT_EQ(correr(t, "dos", json{{"a", "1"}, {"b", "2"}}, Modo::prueba), std::unexpected("no manejado"));

  // Progress messages go to the page's listeners; the body ran on the blocking pool.
  {
    Registro r;
    ServiciosPrueba s;
    {
      auto l = r.llamada("avanza", json{{"x", "7"}});
      EXPECT_TRUE(t.manejar(l, s, Modo::ordinario));
    }
    EXPECT_EQ(s.bloqueantes, 1);
    ASSERT_EQ(s.emitidos.size(), 1u);
    EXPECT_EQ(s.emitidos[0], (std::pair<std::string, json>{"ev", json{{"x", "7"}}}));
    EXPECT_EQ(r.envios, (std::vector<std::pair<int, std::string>>{{200, "null"}}));
  }

  // A body that answers later, from another thread, answers exactly once.
  Registro r;
  ServiciosPrueba s;
  {
    auto l = r.llamada("luego", json{{"x", ""}});
    EXPECT_TRUE(t.manejar(l, s, Modo::ordinario));
  }
  EXPECT_TRUE(r.envios.empty());
  ASSERT_TRUE(pendiente);
  std::thread([&] { pendiente(std::unexpected("tarde")); }).join();
  pendiente = nullptr;
  EXPECT_EQ(r.envios, (std::vector<std::pair<int, std::string>>{{400, R"("tarde")"}}));
}

TEST(TablaComandos, UnNombreRegistradoDosVecesEsUnError) {
  TablaComandos t;
  using namespace sh;
  auto nulo = [] { return resultado<json>(json(nullptr)); };
  t.agregar("uno", sin_argumentos, principal, nulo);
  t.agregar(Modo::prueba, "dos", sin_argumentos, principal, nulo);
  EXPECT_THROW(t.agregar(Modo::ambos, "uno", sin_argumentos, principal, nulo), std::logic_error);
  EXPECT_THROW(t.agregar(Modo::prueba, "dos", sin_argumentos, principal, nulo), std::logic_error);
  t.agregar("dos", sin_argumentos, bloqueante, nulo);  // another handler's
  EXPECT_EQ(t.buscar("dos", Modo::ordinario)->hilo.pool, Hilo::bloqueante);
  EXPECT_EQ(t.buscar("dos", Modo::prueba)->hilo.pool, Hilo::principal);
}

// Thirty queued jobs of a command limited to two at once, on pools the size of the shell's:
// two run, the rest wait without a thread, and another background job (an update check, a
// notification) starts at once instead of behind them.
TEST(TablaComandos, TrabajosEnEsperaNoRetienenHilos) {
  std::mutex m;
  std::condition_variable cv;
  int dentro = 0, maximo = 0, respondidas = 0;
  bool soltar = false, otra_corrio = false;
  TablaComandos t;
  t.agregar("lento", sh::con(sh::bytes), sh::bloqueante_de_a(2), [&](std::span<const std::uint8_t>) {
    std::unique_lock l(m);
    maximo = std::max(maximo, ++dentro);
    cv.notify_all();
    cv.wait(l, [&] { return soltar; });
    --dentro;
    return resultado<json>(json("hecho"));
  });
  {
    ServiciosPrueba s{4, 16};
    for (int i = 0; i < 30; ++i) {
      auto l = sh::Llamada{"lento",
                           bytes("RIFF"),
                           sh::Respuesta([&](int, std::string) {
                             std::lock_guard g(m);
                             ++respondidas;
                             cv.notify_all();
                           }),
                           {}};
      ASSERT_TRUE(t.manejar(l, s, Modo::ordinario));
    }
    {
      std::unique_lock l(m);
      ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return dentro == 2; }));
    }
    s.lanzar_bloqueante([&] {
      std::lock_guard g(m);
      otra_corrio = true;
      cv.notify_all();
    });
    {
      std::unique_lock l(m);
      EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return otra_corrio; }));
      EXPECT_EQ(dentro, 2);
      soltar = true;
      cv.notify_all();
    }
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return respondidas == 30; }));
    EXPECT_EQ(maximo, 2);
  }
}

// The link command's line: the url reaches the launcher whole, the reply waits for the
// handler's end, and a refused link starts nothing.
TEST(ComandosEnlaces, LaUrlLlegaAlLanzadorYLaRespuestaEsperaSuFin) {
  struct LanzadorEspia : pl::Lanzador {
    std::vector<std::vector<std::string>> argvs;
    std::function<void()> fin;
    bool lanzar(const std::string& programa, const std::vector<std::string>& argv,
                std::function<void()> al_terminar) override {
      argvs.push_back(argv);
      argvs.back().insert(argvs.back().begin(), programa);
      fin = std::move(al_terminar);
      return true;
    }
  } lanzador;
  TablaComandos t;
  skiro::agregar_comandos_enlaces(t, lanzador, {"abridor/ruta", {"abridor", "--nuevo"}}, [] { return true; });
  Registro r;
  ServiciosPrueba s;
  {
    auto l = r.llamada("tolvek_abrir_enlace", json{{"url", "https://skiro.localhost/a b?c#d"}});
    EXPECT_TRUE(t.manejar(l, s, Modo::ordinario));
  }
  EXPECT_TRUE(r.envios.empty());
  ASSERT_EQ(lanzador.argvs.size(), 1u);
  EXPECT_EQ(lanzador.argvs[0],
            (std::vector<std::string>{"abridor/ruta", "abridor", "--nuevo", "https://skiro.localhost/a b?c#d"}));
  lanzador.fin();
  EXPECT_EQ(r.envios, (std::vector<std::pair<int, std::string>>{{200, "null"}}));

  EXPECT_EQ(correr(t, "tolvek_abrir_enlace", json{{"url", "https://otro.example/"}}),
            std::unexpected("enlace_no_permitido"));
  EXPECT_EQ(lanzador.argvs.size(), 1u);
  EXPECT_EQ(correr(t, "tolvek_copia_reemplazable", bytes("x")), json(true));
}

// A job that throws is reported through the log (quiet unless asked for), never on
// standard error, and to the pool's owner (the test mode ends its run there); the pool
// goes on with the next job.
TEST(Pool, UnTrabajoQueFallaVaAlRegistroYElPoolSigue) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> lineas, avisadas;
  bool siguiente = false;
  skiro::registro::cambiar_destino([&](std::string_view l) {
    std::lock_guard g(m);
    lineas.emplace_back(l);
  });
  testing::internal::CaptureStderr();
  {
    skiro::shell::Pool p(1, "prueba-pool", [&](const std::string& l) {
      std::lock_guard g(m);
      avisadas.push_back(l);
    });
    p.lanzar([] { throw std::runtime_error("sin red"); });
    p.lanzar([] { throw 7; });
    p.lanzar([&] {
      std::lock_guard g(m);
      siguiente = true;
      cv.notify_all();
    });
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return siguiente; }));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  skiro::registro::cambiar_destino(nullptr);
  const std::vector<std::string> esperadas{"trabajo en prueba-pool falló: sin red", "trabajo en prueba-pool falló"};
  EXPECT_EQ(lineas, esperadas);
  EXPECT_EQ(avisadas, esperadas);
}

// A job that comes right after another one, while the pool has room, gets a thread of its
// own: a thread woken for the first job is not free for the second, which would otherwise
// wait behind a long transcription or download.
TEST(Pool, UnTrabajoSeguidoDeOtroNoEsperaMientrasHayHilosLibres) {
  for (int ronda = 0; ronda < 20; ++ronda) {
    SCOPED_TRACE(ronda);
    std::mutex m;
    std::condition_variable cv;
    bool calentado = false, soltar = false, corto = false;
    skiro::shell::Pool p(4, "prueba-pool");
    // One thread, idle and waiting, as after any earlier job.
    p.lanzar([&] {
      std::lock_guard g(m);
      calentado = true;
      cv.notify_all();
    });
    {
      std::unique_lock l(m);
      ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return calentado; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // back to waiting
    p.lanzar([&] {
      std::unique_lock l(m);
      cv.wait(l, [&] { return soltar; });
    });
    p.lanzar([&] {
      std::lock_guard g(m);
      corto = true;
      cv.notify_all();
    });
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return corto; }));
    soltar = true;
    cv.notify_all();
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
