// The command table's dispatch alone, without window, transport or JSON parsing: the name
// match over the application's real table, and whole calls through TablaComandos::manejar on a
// table of the same shapes with empty bodies, beside a call answered directly (what any handler
// pays for the call value and its reply). Medians of 31 batches, nanoseconds per call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/comandos.hpp"
#include "tests/comun/servicios.hpp"

namespace {

using skiro::json;
using skiro::resultado;
using namespace skiro::shell;

template <class F>
double mediana_ns(int por_lote, F f) {
  std::vector<double> t;
  for (int lote = 0; lote < 31; ++lote) {
    auto a = std::chrono::steady_clock::now();
    for (int i = 0; i < por_lote; ++i) f();
    t.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - a).count() / por_lote);
  }
  std::ranges::sort(t);
  return t[15];
}

// A call as the transport hands it on: the payload already parsed, a reply that only counts.
Llamada llamada(const std::string& nombre, const Carga& carga, std::size_t& respuestas) {
  return Llamada{nombre, carga, Respuesta([&respuestas](int, const std::string&) { ++respuestas; }, nombre), {}};
}

}  // namespace

int main() {
  const auto& app = skiro::tabla_aplicacion();
  std::vector<std::string> nombres;
  for (const auto& c : app.comandos()) nombres.emplace_back(c.nombre);
  const std::vector<std::string> ajenos = {"tolvek_cache_leeR", "tolvek_cache_leer ", "tolvek_desconocido_22bytes",
                                           "plugin:updater|check"};
  volatile bool ok = true;
  std::size_t i = 0;
  double buscar =
      mediana_ns(200000, [&] { ok = app.buscar(nombres[i++ % nombres.size()], Modo::ordinario) != nullptr || ok; });
  double buscar_ajeno =
      mediana_ns(200000, [&] { ok = app.buscar(ajenos[i++ % ajenos.size()], Modo::ordinario) == nullptr && ok; });

  TablaComandos t;
  t.agregar("tolvek_cache_guardar", con(texto("userId"), texto("value")), principal,
            [](std::string_view, std::string_view) { return resultado<json>(json(nullptr)); });
  t.agregar("tolvek_cache_leer", con(texto("userId")), bloqueante,
            [](std::string_view u) { return resultado<json>(json(std::string(u))); });
  prueba_comun::ServiciosPrueba s;
  std::size_t respuestas = 0;
  const Carga guardar = json{{"userId", "u-0001"}, {"value", std::string(200, 'x')}};
  const Carga sin_clave = json{{"value", "x"}};
  const Carga leer = json{{"userId", "u-0001"}};
  const std::string n_guardar = "tolvek_cache_guardar", n_leer = "tolvek_cache_leer", n_otro = "tolvek_cache_guardaR";

  // Each dispatch beside the same call answered directly: the difference is the table's own work.
  auto directa = [&](const std::string& nombre, const Carga& carga) {
    return mediana_ns(50000, [&] {
      auto l = llamada(nombre, carga, respuestas);
      l.respuesta.ok(nullptr);
    });
  };
  auto por_tabla = [&](const std::string& nombre, const Carga& carga) {
    return mediana_ns(50000, [&] {
      auto l = llamada(nombre, carga, respuestas);
      if (!t.manejar(l, s, Modo::ordinario)) l.respuesta.rechazar(404, "comando desconocido");
    });
  };
  struct Caso {
    const char* que;
    const std::string& nombre;
    const Carga& carga;
  };
  const Caso casos[] = {
      {"sync command, two text arguments", n_guardar, guardar},
      {"command handed to the blocking pool (run in line), one text argument", n_leer, leer},
      {"argument error (key missing)", n_guardar, sin_clave},
      {"unknown name (not-found answer)", n_otro, guardar},
  };
  std::printf("command table, name match over its %zu registered names: median %.1f ns\n", nombres.size(), buscar);
  std::printf("command table, name match of a name it does not hold: median %.1f ns\n", buscar_ajeno);
  for (const auto& c : casos) {
    double d = directa(c.nombre, c.carga), m = por_tabla(c.nombre, c.carga);
    std::printf("dispatch, %s: median %.0f ns; answered directly %.0f ns; the table's own %.0f ns\n", c.que, m, d,
                m - d);
  }
  return ok ? 0 : 1;
}
