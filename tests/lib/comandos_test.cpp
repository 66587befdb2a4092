/*
 * Checks the path of a call from the page: its exact name picks a body, its payload gives the
 * arguments, and the outcome goes back as one reply of 200 or 400. Spy bodies record what reached
 * them, while the doubles of falsos.hpp keep the replies and run jobs inline, so most tests can
 * look at the results as soon as manejar_con returns. The later tests use real thread pools
 * instead, to check how many transcriptions run at once and what a pool does with a job that
 * throws.
 */
#include "lib/comandos.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "comun/registro.hpp"
#include "shell/runtime.hpp"

#include "falsos.hpp"
#include "lib/cuerpos.hpp"

namespace {

using namespace prueba_lib;
using skiro::Cuerpos;
using skiro::manejar_con;
using skiro::resultado;

// Bodies that record their calls and answer a fixed value.
struct Espias {
  // One entry for each call: the body's name, then its arguments, each after a colon.
  std::vector<std::string> llamadas;
  // Read when a body runs, not when cuerpos() is called, so a test can set it before or after
  // building the bodies.
  resultado<json> respuesta = json(nullptr);
  // The bodies hold a pointer to this object, so it must outlive them and stay where it is.
  Cuerpos cuerpos() {
    Cuerpos c;
    auto anotar = [this](std::string s) {
      llamadas.push_back(std::move(s));
      return respuesta;
    };
    c.sesion_leer = [=] { return anotar("sesion_leer"); };
    c.sesion_guardar = [=](std::string_view v) { return anotar("sesion_guardar:" + std::string(v)); };
    c.sesion_borrar = [=] { return anotar("sesion_borrar"); };
    c.cache_leer = [=](std::string_view u) { return anotar("cache_leer:" + std::string(u)); };
    c.cache_guardar = [=](std::string_view u, std::string_view v) {
      return anotar("cache_guardar:" + std::string(u) + ":" + std::string(v));
    };
    c.cache_borrar = [=](std::string_view u) { return anotar("cache_borrar:" + std::string(u)); };
    c.modelo_estado = [=] { return anotar("modelo_estado"); };
    // Reports progress once before it answers, which lets a test see both the event and the reply.
    c.modelo_bajar = [=](const std::function<void(const json&)>& emitir) {
      emitir(json{{"recibidos", 10}, {"total", 59707625}});
      return anotar("modelo_bajar");
    };
    // Only the byte count is recorded, which is enough to tell a payload that arrived whole from
    // an empty one.
    c.transcribir = [=](std::span<const std::uint8_t> wav) { return anotar("transcribir:" + std::to_string(wav.size())); };
    // This body answers through a callback and not by its return value; here the callback runs
    // before the body returns.
    c.abrir_enlace = [=](std::string_view u, std::function<void(resultado<json>)> r) { r(anotar("abrir_enlace:" + std::string(u))); };
    // Gives a plain bool, so it has no error to report and does not use respuesta.
    c.copia_reemplazable = [this] {
      llamadas.push_back("copia_reemplazable");
      return true;
    };
    return c;
  }
};

TEST(Comandos, SoloElNombreExactoSeAtiende) {
  // Near misses of real names. Several have the length of another command, so length alone must
  // not decide: the first has 18 bytes, as tolvek_sesion_leer does. The last keeps its NUL through
  // the explicit length; compared as a C string it would equal tolvek_cache_leer.
  const std::vector<std::string> ajenos = {
      "tolvek_cache_leer ",          // trailing blank, 18 bytes
      "TOLVEK_CACHE_LEER",           // upper case
      "tolvek_cache_lee",            // 16 bytes
      "tolvek_sesion_guardarx",      // 22
      "tolvek_sesion_guardarxx",     // 23
      "tolvek_copia_reemplazabl_",   // 25, one byte off
      "tolvek_copia_reemplazablee",  // 26
      "tolvek_copia_reemplazab",     // 23
      "tolvek_cache_guardar_x_x",    // 24
      "",
      "tolvek_prueba_ui",
      std::string("tolvek_cache_leer\0", 18),
  };
  Espias e;
  auto c = e.cuerpos();
  ServiciosEnLinea s;
  for (const auto& n : ajenos) {
    Registro r;
    // The payload carries the arguments that the commands ask for, so a refusal can only come from
    // the name.
    auto l = r.llamada(n, json{{"userId", "u"}, {"value", "v"}, {"url", "https://x/"}});
    EXPECT_FALSE(manejar_con(c, l, s)) << n;
    EXPECT_FALSE(l.respuesta.respondida()) << n;  // the shell answers not found
    // manejar_con left the call open, so the test replies in the shell's place.
    l.respuesta.ok(nullptr);
  }
  EXPECT_TRUE(e.llamadas.empty());
}

TEST(Comandos, CadaNombreLlegaASuCuerpoConSusArgumentos) {
  // The keys app and extra belong to no argument and must not disturb the call.
  const json args = {{"userId", "u1"}, {"value", "v1"}, {"url", "https://a/"}, {"app", "ignorado"}, {"extra", 1}};
  // tolvek_transcribir is not in this table, as it takes the raw payload and not named arguments;
  // it has a test below.
  const std::map<std::string, std::string> casos = {
      {"tolvek_cache_leer", "cache_leer:u1"},
      {"tolvek_cache_guardar", "cache_guardar:u1:v1"},
      {"tolvek_cache_borrar", "cache_borrar:u1"},
      {"tolvek_sesion_leer", "sesion_leer"},
      {"tolvek_sesion_guardar", "sesion_guardar:v1"},
      {"tolvek_sesion_borrar", "sesion_borrar"},
      {"tolvek_modelo_estado", "modelo_estado"},
      {"tolvek_modelo_bajar", "modelo_bajar"},
      {"tolvek_abrir_enlace", "abrir_enlace:https://a/"},
      {"tolvek_copia_reemplazable", "copia_reemplazable"},
  };
  for (const auto& [nombre, esperado] : casos) {
    // New spies for each row, so the exact comparison below also shows that no second body ran.
    Espias e;
    auto c = e.cuerpos();
    ServiciosEnLinea s;
    Registro r;
    auto l = r.llamada(nombre, args);
    EXPECT_TRUE(manejar_con(c, l, s)) << nombre;
    ASSERT_EQ(e.llamadas, std::vector<std::string>{esperado}) << nombre;
    ASSERT_EQ(r.envios.size(), 1u) << nombre;
    EXPECT_EQ(r.envios[0].first, 200) << nombre;
  }
}

TEST(Comandos, ErroresDeArgumentoNombranComandoClaveYTipo) {
  struct Caso {
    std::string nombre;
    skiro::plataforma::Carga carga;
    // Fragments that the rejection's text must contain; the rest of the wording is free.
    std::vector<std::string> contiene;
  };
  // Where userId is true and value is missing as well, the report must be about userId. In the
  // last row the bytes spell valid JSON, but a byte payload is not parsed for arguments, so userId
  // still counts as missing.
  const std::vector<Caso> casos = {
      {"tolvek_cache_guardar", json{{"value", "x"}}, {"tolvek_cache_guardar", "userId"}},
      {"tolvek_cache_guardar", json{{"userId", "a"}, {"value", 5}}, {"tolvek_cache_guardar", "value", "number"}},
      {"tolvek_cache_guardar", json{{"userId", "a"}, {"value", nullptr}}, {"value", "null"}},
      {"tolvek_cache_guardar", json{{"userId", "a"}, {"value", json::object()}}, {"value", "object"}},
      {"tolvek_cache_guardar", json{{"userId", true}}, {"userId", "boolean"}},
      {"tolvek_cache_leer", json::array({"u"}), {"tolvek_cache_leer", "userId"}},
      {"tolvek_sesion_guardar", json{{"value", json::array()}}, {"value", "array"}},
      {"tolvek_abrir_enlace", bytes("https://127.0.0.1/"), {"tolvek_abrir_enlace", "url", "bytes"}},
      {"tolvek_cache_borrar", bytes("{\"userId\":\"u\"}"), {"tolvek_cache_borrar", "userId"}},
  };
  for (const auto& c : casos) {
    Espias e;
    auto cuerpos = e.cuerpos();
    ServiciosEnLinea s;
    Registro r;
    auto l = r.llamada(c.nombre, c.carga);
    EXPECT_TRUE(manejar_con(cuerpos, l, s));
    EXPECT_TRUE(e.llamadas.empty()) << c.nombre << ": the body must not run";
    ASSERT_EQ(r.envios.size(), 1u);
    EXPECT_EQ(r.envios[0].first, 400);
    // The rejection's body is itself a JSON string, so it is decoded before the search.
    auto texto = json::parse(r.envios[0].second).get<std::string>();
    for (const auto& parte : c.contiene) EXPECT_NE(texto.find(parte), std::string::npos) << texto << " / " << parte;
  }
}

TEST(Comandos, SinArgumentosCorrenConCualquierCarga) {
  // Raw bytes, broken JSON, null and a number: none is an object, and commands without arguments
  // must not look at them.
  const std::vector<skiro::plataforma::Carga> cargas = {bytes("\x01\x02"), bytes("{no json"), json(nullptr), json(3)};
  for (const char* nombre : {"tolvek_sesion_leer", "tolvek_sesion_borrar", "tolvek_copia_reemplazable",
                             "tolvek_modelo_estado"}) {
    for (const auto& carga : cargas) {
      Espias e;
      auto c = e.cuerpos();
      ServiciosEnLinea s;
      Registro r;
      auto l = r.llamada(nombre, carga);
      EXPECT_TRUE(manejar_con(c, l, s));
      EXPECT_EQ(e.llamadas.size(), 1u) << nombre;
      ASSERT_EQ(r.envios.size(), 1u);
      EXPECT_EQ(r.envios[0].first, 200);
    }
  }
}

TEST(Comandos, ElErrorDelCuerpoRechazaConLaPalabra) {
  Espias e;
  e.respuesta = std::unexpected(std::string("usuario_no_valido"));
  auto c = e.cuerpos();
  ServiciosEnLinea s;
  Registro r;
  auto l = r.llamada("tolvek_cache_leer", json{{"userId", "x"}});
  EXPECT_TRUE(manejar_con(c, l, s));
  ASSERT_EQ(r.envios.size(), 1u);
  // The word travels as a JSON string, so the quotes are part of the body.
  EXPECT_EQ(r.envios[0], (std::pair<int, std::string>{400, "\"usuario_no_valido\""}));
}

TEST(Comandos, LasTareasLargasVanAlPoolYRespondenUnaVez) {
  Espias e;
  auto c = e.cuerpos();
  ServiciosEnLinea s;
  Registro r;
  auto l = r.llamada("tolvek_transcribir", bytes("RIFF...."));
  EXPECT_TRUE(manejar_con(c, l, s));
  // One transcription uses both services: a job on the task side and a job on the blocking side.
  // The doubles run them inline, so the reply is already there.
  EXPECT_EQ(s.tareas, 1);
  EXPECT_EQ(s.bloqueantes, 1);
  EXPECT_EQ(e.llamadas, std::vector<std::string>{"transcribir:8"});
  ASSERT_EQ(r.envios.size(), 1u);

  // A JSON payload is still handed to the job, which judges it (here: no bytes at all).
  Registro r2;
  auto l2 = r2.llamada("tolvek_transcribir", json{{"a", 1}});
  EXPECT_TRUE(manejar_con(c, l2, s));
  EXPECT_EQ(e.llamadas.back(), "transcribir:0");
  ASSERT_EQ(r2.envios.size(), 1u);

  // The model check reads and hashes 60 MB: it goes to the pool too.
  Registro r4;
  auto l4 = r4.llamada("tolvek_modelo_estado", json::object());
  EXPECT_TRUE(manejar_con(c, l4, s));
  // The counter runs on through the test: two transcriptions and this check make three.
  EXPECT_EQ(s.bloqueantes, 3);
  EXPECT_EQ(e.llamadas.back(), "modelo_estado");
  ASSERT_EQ(r4.envios.size(), 1u);

  Registro r3;
  auto l3 = r3.llamada("tolvek_modelo_bajar", bytes("x"));
  EXPECT_TRUE(manejar_con(c, l3, s));
  // The spies for transcription and the model check emit nothing, so the single event comes from
  // this download. The body passes only the JSON; the event's name is added on the way.
  ASSERT_EQ(s.emitidos.size(), 1u);
  EXPECT_EQ(s.emitidos[0].first, "tolvek_modelo_avance");
  EXPECT_EQ(s.emitidos[0].second.dump(), R"({"recibidos":10,"total":59707625})");
  ASSERT_EQ(r3.envios.size(), 1u);
  EXPECT_EQ(r3.envios[0].first, 200);
}

// Thirty queued transcriptions on pools the size of the shell's: two run, the rest wait
// without a thread, and another background job (an update check, a notification) starts
// at once instead of behind them.
TEST(Comandos, TranscripcionesEnEsperaNoRetienenHilos) {
  // Real pools in place of inline jobs: inline, the first transcription would block the test
  // itself while waiting for soltar.
  struct ServiciosConPools : skiro::plataforma::Servicios {
    skiro::shell::Pool tareas{4, "prueba-tareas"};
    skiro::shell::Pool bloqueantes{16, "prueba-bloqueo"};
    void emitir(std::string_view, const json&) override {}
    void en_hilo_principal(std::function<void()> f) override { f(); }
    void lanzar_tarea(std::function<void()> f) override { tareas.lanzar(std::move(f)); }
    void lanzar_bloqueante(std::function<void()> f) override { bloqueantes.lanzar(std::move(f)); }
    [[noreturn]] void terminar(int) override { std::abort(); }
  };
  std::mutex m;
  std::condition_variable cv;
  // These counters and the flags below are shared with the pool threads and are touched only while
  // holding m.
  int dentro = 0, maximo = 0, respondidas = 0;
  bool soltar = false, otra_corrio = false;
  Espias e;
  auto c = e.cuerpos();
  // Holds each transcription inside until soltar is set. The wait gives m back, so others can
  // enter and be counted.
  c.transcribir = [&](std::span<const std::uint8_t>) -> resultado<json> {
    std::unique_lock l(m);
    // Keeps the highest number ever inside together, so even a brief third entry would show at the
    // end.
    maximo = std::max(maximo, ++dentro);
    cv.notify_all();
    cv.wait(l, [&] { return soltar; });
    --dentro;
    return json("hecho");
  };
  {
    // Declared after what its jobs refer to, so it is destroyed before the mutex, the counters and
    // the bodies.
    ServiciosConPools s;
    for (int i = 0; i < 30; ++i) {
      auto l = Llamada{"tolvek_transcribir", bytes("RIFF"), Respuesta([&](int, std::string) {
                         std::lock_guard g(m);
                         ++respondidas;
                         cv.notify_all();
                       }),
                       {}};
      // Must return while the transcriptions are still held, or the loop would never reach the
      // release below.
      ASSERT_TRUE(manejar_con(c, l, s));
    }
    {
      std::unique_lock l(m);
      // The 20 seconds are a limit and not a pause: the wait ends as soon as two are inside.
      ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return dentro == 2; }));
    }
    s.lanzar_bloqueante([&] {
      std::lock_guard g(m);
      otra_corrio = true;
      cv.notify_all();
    });
    {
      std::unique_lock l(m);
      // soltar is still false here. If the waiting 28 each held a thread, the 16 blocking threads
      // would be taken and this job would not start in time.
      EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return otra_corrio; }));
      EXPECT_EQ(dentro, 2);
      // Set under m, so no waiting body can miss the change. Those that enter later find it true
      // and do not wait.
      soltar = true;
      cv.notify_all();
    }
    // Declared after s, so m is released before the pools are destroyed and a job that still needs
    // it can end.
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return respondidas == 30; }));
    // Read once all 30 have answered, so it covers the whole run and not only the first two.
    EXPECT_EQ(maximo, 2);
  }
}

// A job that throws is reported through the log (quiet unless asked for), never on
// standard error, and the pool goes on with the next job.
TEST(Pool, UnTrabajoQueFallaVaAlRegistroYElPoolSigue) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> lineas;
  bool siguiente = false;
  // The destination refers to locals of this test, so it has to be taken away again before they
  // go.
  skiro::registro::cambiar_destino([&](std::string_view l) {
    std::lock_guard g(m);
    lineas.emplace_back(l);
  });
  testing::internal::CaptureStderr();
  {
    // With a single thread the jobs run in order, so when the third runs, the first two have
    // already failed and been logged.
    skiro::shell::Pool p(1, "prueba-pool");
    p.lanzar([] { throw std::runtime_error("sin red"); });
    // An int has no message, so its log line names only the pool, while the runtime_error above
    // adds its text.
    p.lanzar([] { throw 7; });
    p.lanzar([&] {
      std::lock_guard g(m);
      siguiente = true;
      cv.notify_all();
    });
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return siguiente; }));
  }
  // Taken after the block, when the pool is gone and cannot write any more.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  skiro::registro::cambiar_destino(nullptr);
  EXPECT_EQ(lineas, (std::vector<std::string>{"trabajo en prueba-pool falló: sin red", "trabajo en prueba-pool falló"}));
}

}  // namespace
