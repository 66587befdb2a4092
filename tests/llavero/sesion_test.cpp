// Session commands and the cache key, over the in-memory store.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "ayudas.hpp"
#include "comun/hex.hpp"
#include "comun/linea_ordenes.hpp"
#include "llavero/comandos.hpp"
#include "plataforma/archivos.hpp"
#include "shell/runtime.hpp"
#include "tests/comun/llamadas.hpp"

namespace {

using namespace skiro;
using pruebas::AlmacenMemoria;
using Op = AlmacenMemoria::Op;
namespace ll = skiro::llavero;

std::string repetir(std::string_view s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

std::string continuacion(char serie, int i) { return std::string(ll::kCuentaSesion) + "_" + serie + std::to_string(i); }

struct Fijo {
  AlmacenMemoria almacen;
  ll::Entorno e{almacen, plataforma::bytes_aleatorios, [] { return std::nullopt; }};
};

TEST(Sesion, LecturaBorradoYTextoVacio) {
  Fijo f;
  EXPECT_EQ(ll::sesion_leer(f.e), json(nullptr));
  EXPECT_EQ(ll::sesion_borrar(f.e), json(nullptr));
  EXPECT_EQ(ll::sesion_borrar(f.e), json(nullptr));
  ASSERT_EQ(ll::sesion_guardar(f.e, ""), json(nullptr));
  EXPECT_EQ(ll::sesion_leer(f.e), json(""));  // empty text, not absence
  EXPECT_EQ(ll::sesion_borrar(f.e), json(nullptr));
  EXPECT_EQ(ll::sesion_leer(f.e), json(nullptr));
  EXPECT_TRUE(f.almacen.entradas.empty());
}

TEST(Sesion, IdaYVueltaPorTamano) {
  struct Caso {
    const char* nombre;
    std::string valor;
    std::size_t entradas;  // entries it should occupy
  };
  const std::vector<Caso> casos = {
      {"corto", "{\"a\":1}", 1},
      {"1280 ascii", std::string(1280, 'x'), 1},
      {"1281 ascii", std::string(1281, 'x'), 2},
      {"640 astrales", repetir("😀", 640), 1},
      {"641 astrales", repetir("😀", 641), 2},
      {"astral en el borde", std::string(1279, 'x') + repetir("😀", 3), 2},  // never split a pair
      {"nul dentro", std::string("a\0b", 3), 1},
      {"sesion realista", pruebas::sesion_realista(), 3},
      {"65536 bytes", repetir("ñ", 32768), 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Fijo f;
    ASSERT_EQ(ll::sesion_guardar(f.e, c.valor), json(nullptr));
    EXPECT_EQ(ll::sesion_leer(f.e), json(c.valor));
    if (c.entradas != 0) {
      EXPECT_EQ(f.almacen.entradas.size(), c.entradas);
    }
    if (c.entradas == 1) {
      EXPECT_EQ(*f.almacen.entrada(ll::kServicio, ll::kCuentaSesion), c.valor);  // as is
    }
    for (const auto& [k, v] : f.almacen.entradas) EXPECT_TRUE(plataforma::texto_cabe(v)) << k.second;
  }
  EXPECT_GT(pruebas::sesion_realista().size(), 3000u);
}

TEST(Sesion, LimiteDeTamanoNoTocaElAlmacen) {
  Fijo f;
  const std::string grande(ll::kMaxSesion + 1, 'x');
  EXPECT_EQ(ll::sesion_guardar(f.e, grande), std::unexpected(codigo_error("sesion_no_valida")));
  EXPECT_EQ(f.almacen.operaciones, 0);
  EXPECT_EQ(ll::sesion_guardar(f.e, std::string(ll::kMaxSesion, 'x')), json(nullptr));
}

TEST(Sesion, TextoQueNoEsUtf8SeRechaza) {
  Fijo f;
  EXPECT_EQ(ll::sesion_guardar(f.e, "ab\xff"), std::unexpected(codigo_error("credencial_no_disponible")));
  EXPECT_TRUE(f.almacen.entradas.empty());
}

TEST(Sesion, CambiosDeLargoNoDejanRestos) {
  Fijo f;
  const std::string largo = pruebas::sesion_realista() + repetir("ü", 1500);
  const std::string medio = pruebas::sesion_realista();
  ASSERT_EQ(ll::sesion_guardar(f.e, largo), json(nullptr));
  const auto muchas = f.almacen.entradas.size();
  ASSERT_EQ(ll::sesion_guardar(f.e, medio), json(nullptr));
  EXPECT_EQ(ll::sesion_leer(f.e), json(medio));
  EXPECT_LT(f.almacen.entradas.size(), muchas);
  ASSERT_EQ(ll::sesion_guardar(f.e, "corta"), json(nullptr));
  EXPECT_EQ(ll::sesion_leer(f.e), json("corta"));
  EXPECT_EQ(f.almacen.entradas.size(), 1u);
  ASSERT_EQ(ll::sesion_guardar(f.e, largo), json(nullptr));
  EXPECT_EQ(ll::sesion_borrar(f.e), json(nullptr));
  EXPECT_TRUE(f.almacen.entradas.empty());
}

// A save that fails at any of its store operations leaves the text that was there;
// one cut short at any point (every operation after it fails, as when the process dies)
// leaves the old text or the new one, never a mix or a piece.
TEST(Sesion, FalloOCorteEnCualquierPaso) {
  const std::string a = pruebas::sesion_realista();
  std::string b = a;
  b.replace(b.find("v2n4kq7zp3xa"), 12, "w9r1ts5yb8ce");  // same first piece, other tail
  std::string c = a;
  c.replace(20, 10, "XXXXXXXXXX");  // other first piece, same length
  const std::string largo = a + std::string(3000, 'l');
  struct Paso {
    std::string antes, despues;
  };
  const std::vector<Paso> pasos = {{"", a},    {"corto", a}, {a, c}, {a, b},     {c, largo},
                                   {largo, a}, {a, "corto"}, {a, a}, {largo, ""}};
  for (const auto& p : pasos) {
    // How many operations a whole save takes from this state.
    int total = 0;
    {
      Fijo f;
      ASSERT_EQ(ll::sesion_guardar(f.e, p.antes), json(nullptr));
      f.almacen.operaciones = 0;
      ASSERT_EQ(ll::sesion_guardar(f.e, p.despues), json(nullptr));
      total = f.almacen.operaciones;
    }
    for (int k = 0; k <= total; ++k) {
      SCOPED_TRACE(std::to_string(p.antes.size()) + " -> " + std::to_string(p.despues.size()) + ", paso " +
                   std::to_string(k));
      Fijo f;
      ASSERT_EQ(ll::sesion_guardar(f.e, p.antes), json(nullptr));
      int hechas = 0;
      f.almacen.fallar = [&](Op, std::string_view) { return ++hechas > k; };
      const auto r = ll::sesion_guardar(f.e, p.despues);
      f.almacen.fallar = nullptr;
      const auto leido = ll::sesion_leer(f.e);
      ASSERT_TRUE(leido);
      EXPECT_TRUE(*leido == json(p.antes) || *leido == json(p.despues));
      if (!r) {
        EXPECT_EQ(r.error(), "credencial_no_disponible");
      }
    }
    // Only the writes failing, each one in turn: the save reports the failure and the
    // old text stands.
    for (int k = 1;; ++k) {
      Fijo f;
      ASSERT_EQ(ll::sesion_guardar(f.e, p.antes), json(nullptr));
      int escrituras = 0;
      f.almacen.fallar = [&](Op op, std::string_view) { return op == Op::guardar && ++escrituras == k; };
      const auto r = ll::sesion_guardar(f.e, p.despues);
      f.almacen.fallar = nullptr;
      if (escrituras < k) break;  // the save has fewer writes than k
      SCOPED_TRACE(std::to_string(p.antes.size()) + " -> " + std::to_string(p.despues.size()) + ", escritura " +
                   std::to_string(k));
      EXPECT_EQ(r, std::unexpected(codigo_error("credencial_no_disponible")));
      EXPECT_EQ(ll::sesion_leer(f.e), json(p.antes));
    }
  }
}

// A short save whose clean-up could not remove the old continuations still reads back
// as itself: the leftovers do not match the first entry.
TEST(Sesion, RestosQueNoCoincidenSeIgnoran) {
  Fijo f;
  ASSERT_EQ(ll::sesion_guardar(f.e, pruebas::sesion_realista()), json(nullptr));
  f.almacen.fallar = [](Op op, std::string_view) { return op == Op::borrar; };
  ASSERT_EQ(ll::sesion_guardar(f.e, std::string(1280, 'z')), json(nullptr));
  f.almacen.fallar = nullptr;
  ASSERT_NE(f.almacen.entrada(ll::kServicio, continuacion('a', 1)), nullptr);
  EXPECT_EQ(ll::sesion_leer(f.e), json(std::string(1280, 'z')));
}

// A long session whose store entries no longer add up is never handed back as a piece:
// a missing or foreign continuation, a continuation from another save of the same
// length (only the whole-text digest tells it), another copy's save in between.
TEST(Sesion, SesionLargaDanadaNuncaSeDevuelveEnPedazos) {
  const std::string x = pruebas::sesion_realista() + repetir("x", 1800);
  std::string y = x;
  y.replace(y.size() - 40, 10, "YYYYYYYYYY");  // same pieces but the last
  ASSERT_GT(x.size(), 2 * plataforma::kLimiteUnidadesUtf16);
  const auto no_disp = std::unexpected(codigo_error("credencial_no_disponible"));
  const auto de_y = [&](int i) {
    Fijo otra;
    EXPECT_EQ(ll::sesion_guardar(otra.e, y), json(nullptr));
    return *otra.almacen.entrada(ll::kServicio, continuacion('a', i));
  };
  struct Caso {
    const char* nombre;
    std::function<void(AlmacenMemoria&, int ultima)> danar;
  };
  const std::vector<Caso> casos = {
      {"falta la continuación 1",
       [](AlmacenMemoria& a, int) {
         a.entradas.erase({std::string(ll::kServicio), continuacion('a', 1)});
       }},
      {"falta la última",
       [](AlmacenMemoria& a, int n) {
         a.entradas.erase({std::string(ll::kServicio), continuacion('a', n)});
       }},
      {"continuación 1 ajena",
       [&](AlmacenMemoria& a, int) {
         a.entradas[{std::string(ll::kServicio), continuacion('a', 1)}] =
             "01:" + std::string(64, '0') + ":" + std::string(64, '0') + "\nresto";
       }},
      {"última de otra sesión del mismo largo",
       [&](AlmacenMemoria& a, int n) {
         a.entradas[{std::string(ll::kServicio), continuacion('a', n)}] = de_y(n);
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Fijo f;
    ASSERT_EQ(ll::sesion_guardar(f.e, x), json(nullptr));
    ASSERT_EQ(ll::sesion_leer(f.e), json(x));
    const int n = std::stoi(f.almacen.entrada(ll::kServicio, continuacion('a', 1))->substr(0, 2));
    ASSERT_GE(n, 2);
    ASSERT_NE(*f.almacen.entrada(ll::kServicio, continuacion('a', n)), de_y(n));
    c.danar(f.almacen, n);
    EXPECT_EQ(ll::sesion_leer(f.e), no_disp);
    // The next save writes a whole session again.
    ASSERT_EQ(ll::sesion_guardar(f.e, y), json(nullptr));
    EXPECT_EQ(ll::sesion_leer(f.e), json(y));
  }
}

// Two copies of the program saving at once: the other copy's whole save runs before each
// store operation of this one in turn. A read then gives one of the two texts or the
// failure word, never a piece or a mix.
TEST(Sesion, DosGuardadosEntrelazados) {
  const std::string x = pruebas::sesion_realista() + repetir("x", 1800);
  std::string y = x;
  y.replace(y.size() - 40, 10, "YYYYYYYYYY");
  for (const std::string& antes : {std::string("corta"), x}) {
    for (int k = 1;; ++k) {
      Fijo f;
      ASSERT_EQ(ll::sesion_guardar(f.e, antes), json(nullptr));
      int hechas = 0;
      bool metida = false;
      f.almacen.fallar = [&](Op, std::string_view) {
        if (++hechas == k && !metida) {
          metida = true;
          auto propio = std::move(f.almacen.fallar);
          EXPECT_EQ(ll::sesion_guardar(f.e, y), json(nullptr));
          f.almacen.fallar = std::move(propio);
        }
        return false;
      };
      ASSERT_EQ(ll::sesion_guardar(f.e, x + "z"), json(nullptr));
      f.almacen.fallar = nullptr;
      if (!metida) break;  // the save had fewer operations than k
      SCOPED_TRACE(std::to_string(antes.size()) + ", la otra antes de la operación " + std::to_string(k));
      const auto leido = ll::sesion_leer(f.e);
      EXPECT_TRUE(leido == json(x + "z") || leido == json(y) ||
                  leido == std::unexpected(codigo_error("credencial_no_disponible")))
          << (leido ? leido->dump().substr(0, 80) : leido.error());
    }
  }
}

// A read that meets another copy's save half done looks again once and gets the new text.
TEST(Sesion, GuardadoEnCursoSeReleeUnaVez) {
  const std::string x = pruebas::sesion_realista() + repetir("x", 1800);
  const std::string y = pruebas::sesion_realista() + repetir("y", 1800);
  Fijo f;
  ASSERT_EQ(ll::sesion_guardar(f.e, x), json(nullptr));
  ASSERT_EQ(ll::sesion_guardar(f.e, y), json(nullptr));  // y lives in series b, x's in a is gone
  // The other copy wrote x's series a and is about to write its first entry when we read.
  Fijo otra;
  ASSERT_EQ(ll::sesion_guardar(otra.e, x), json(nullptr));
  bool hecho = false;
  f.almacen.fallar = [&](Op op, std::string_view cuenta) {
    if (op == Op::leer && cuenta == continuacion('b', 1) && !hecho) {
      hecho = true;
      for (const auto& [k, v] : otra.almacen.entradas) f.almacen.entradas[k] = v;
      f.almacen.entradas.erase({std::string(ll::kServicio), continuacion('b', 1)});
    }
    return false;
  };
  EXPECT_EQ(ll::sesion_leer(f.e), json(x));
  EXPECT_TRUE(hecho);
}

// Sign-out answers for the session: once its entry is gone it is gone, whatever became of
// the clean-up of its continuations (the next save or sign-out takes them).
TEST(Sesion, BorrarNoFallaConLaSesionYaBorrada) {
  Fijo f;
  ASSERT_EQ(ll::sesion_guardar(f.e, pruebas::sesion_realista() + repetir("x", 1800)), json(nullptr));
  f.almacen.fallar = [](Op op, std::string_view cuenta) { return op == Op::borrar && cuenta != ll::kCuentaSesion; };
  EXPECT_EQ(ll::sesion_borrar(f.e), json(nullptr));
  f.almacen.fallar = nullptr;
  EXPECT_EQ(ll::sesion_leer(f.e), json(nullptr));
  ASSERT_EQ(ll::sesion_guardar(f.e, "corta"), json(nullptr));
  EXPECT_EQ(f.almacen.entradas.size(), 1u);
}

TEST(Sesion, FallosDelAlmacen) {
  Fijo f;
  ASSERT_EQ(ll::sesion_guardar(f.e, pruebas::sesion_realista()), json(nullptr));
  const auto no_disp = std::unexpected(codigo_error("credencial_no_disponible"));
  for (const auto op : {Op::leer, Op::guardar, Op::borrar}) {
    f.almacen.fallar = [op](Op o, std::string_view) { return o == op; };
    if (op == Op::leer) {
      EXPECT_EQ(ll::sesion_leer(f.e), no_disp);
      EXPECT_EQ(ll::clave_cache(f.e).error(), no_disp.error());
    }
    if (op == Op::guardar) {
      EXPECT_EQ(ll::sesion_guardar(f.e, "x"), no_disp);
    }
    if (op == Op::borrar) {
      EXPECT_EQ(ll::sesion_borrar(f.e), no_disp);
    }
  }
  // A continuation that cannot be read is a failure too, not a shorter text.
  f.almacen.fallar = [](Op o, std::string_view c) { return o == Op::leer && c == continuacion('a', 2); };
  EXPECT_EQ(ll::sesion_leer(f.e), no_disp);
}

TEST(Sesion, ModoPruebaNoTocaElAlmacen) {
  Fijo f;
  f.e.prueba = true;
  EXPECT_EQ(ll::sesion_leer(f.e), json(nullptr));
  EXPECT_EQ(ll::sesion_guardar(f.e, std::string(ll::kMaxSesion + 1, 'x')),
            std::unexpected(codigo_error("sin_cuentas_en_prueba")));
  EXPECT_EQ(ll::sesion_borrar(f.e), json(nullptr));
  EXPECT_EQ(f.almacen.operaciones, 0);
}

TEST(ClaveCache, PrimeraVezCreaUnaYLuegoLaMisma) {
  Fijo f;
  int sorteos = 0;
  f.e.aleatorio = [&](std::span<std::uint8_t> b) {
    ++sorteos;
    return plataforma::bytes_aleatorios(b);
  };
  const auto k1 = ll::clave_cache(f.e);
  ASSERT_TRUE(k1);
  const std::string* texto = f.almacen.entrada(ll::kServicio, ll::kCuentaClave);
  ASSERT_NE(texto, nullptr);
  EXPECT_TRUE(std::regex_match(*texto, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(skiro::hex::codificar(k1->bytes), *texto);
  const auto k2 = ll::clave_cache(f.e);
  ASSERT_TRUE(k2);
  EXPECT_EQ(k1->bytes, k2->bytes);
  EXPECT_EQ(sorteos, 1);
  EXPECT_EQ(f.almacen.entradas.size(), 1u);
}

// Two copies of the program making their first cache save at once: both read "no key"
// before either writes one. Each must end with the one key the store keeps, or the
// loser's cache (with its queue of unsent texts) could never be read again.
TEST(ClaveCache, DosCopiasALaVezUsanLaMismaClave) {
  // The in-memory store, shared by two threads; a read that finds no key lingers so the
  // other thread reads before anyone writes.
  class Compartido final : public plataforma::Llavero {
   public:
    AlmacenMemoria dentro;
    std::mutex m;
    std::expected<std::optional<std::string>, plataforma::FalloCredencial> leer(std::string_view s,
                                                                                std::string_view c) override {
      std::unique_lock l(m);
      auto r = dentro.leer(s, c);
      if (r && !r->has_value()) {
        l.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return r;
    }
    std::expected<void, plataforma::FalloCredencial> guardar(std::string_view s, std::string_view c,
                                                             std::string_view t) override {
      std::lock_guard l(m);
      return dentro.guardar(s, c, t);
    }
    std::expected<bool, plataforma::FalloCredencial> borrar(std::string_view s, std::string_view c) override {
      std::lock_guard l(m);
      return dentro.borrar(s, c);
    }
  };
  const prueba_comun::CarpetaTemporal tmp;
  const auto& carpeta = tmp.ruta();
  Compartido almacen;
  // Each copy takes its own lock on the same file, as two processes do.
  auto exclusion = [&]() -> std::shared_ptr<void> {
    auto b = plataforma::BloqueoArchivo::tomar(carpeta / "clave.lock");
    if (!b) return nullptr;
    return std::make_shared<plataforma::BloqueoArchivo>(std::move(*b));
  };
  ll::Entorno e{almacen, plataforma::bytes_aleatorios, [] { return std::nullopt; }};
  e.exclusion_clave = exclusion;
  resultado<ll::Clave> k1 = std::unexpected(codigo_error("")), k2 = std::unexpected(codigo_error(""));
  {
    std::jthread a([&] { k1 = ll::clave_cache(e); });
    std::jthread b([&] { k2 = ll::clave_cache(e); });
  }
  ASSERT_TRUE(k1 && k2);
  EXPECT_EQ(k1->bytes, k2->bytes);
  EXPECT_EQ(skiro::hex::codificar(k1->bytes), *almacen.dentro.entrada(ll::kServicio, ll::kCuentaClave));

  // Without the lock there is no safe way to create one: nothing is drawn or written.
  Fijo f;
  f.e.exclusion_clave = [] { return std::shared_ptr<void>(); };
  EXPECT_EQ(ll::clave_cache(f.e).error(), "credencial_no_disponible");
  EXPECT_TRUE(f.almacen.entradas.empty());
}

TEST(ClaveCache, ClavesGuardadasMalas) {
  const std::string buena = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  const std::vector<std::string> malas = {
      buena.substr(1), buena + "0", "g" + buena.substr(1), "", buena.substr(0, 62) + " f", "0x" + buena.substr(2)};
  for (const auto& mala : malas) {
    SCOPED_TRACE(mala);
    Fijo f;
    f.almacen.entradas[{std::string(ll::kServicio), std::string(ll::kCuentaClave)}] = mala;
    EXPECT_EQ(ll::clave_cache(f.e).error(), "clave_cache_no_valida");
    EXPECT_EQ(*f.almacen.entrada(ll::kServicio, ll::kCuentaClave), mala);  // never replaced
  }
  Fijo f;
  std::string mayus = buena;
  for (char& c : mayus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  f.almacen.entradas[{std::string(ll::kServicio), std::string(ll::kCuentaClave)}] = mayus;
  const auto k = ll::clave_cache(f.e);
  ASSERT_TRUE(k);
  EXPECT_EQ(skiro::hex::codificar(k->bytes), buena);
}

TEST(ClaveCache, FallosAlCrearlaNoGuardanNada) {
  Fijo f;
  f.e.aleatorio = [](std::span<std::uint8_t>) { return false; };
  EXPECT_EQ(ll::clave_cache(f.e).error(), "credencial_no_disponible");
  EXPECT_TRUE(f.almacen.entradas.empty());
  EXPECT_EQ(f.almacen.operaciones, 1);  // the read; no write was tried

  Fijo g;
  g.almacen.fallar = [](Op op, std::string_view) { return op == Op::guardar; };
  EXPECT_EQ(ll::clave_cache(g.e).error(), "credencial_no_disponible");
  EXPECT_TRUE(g.almacen.entradas.empty());
  g.almacen.fallar = nullptr;
  EXPECT_TRUE(ll::clave_cache(g.e).has_value());

  Fijo h;
  h.almacen.entradas[{std::string(ll::kServicio), std::string(ll::kCuentaClave)}] = "\xff\xfe";
  EXPECT_EQ(ll::clave_cache(h.e).error(), "credencial_no_disponible");  // damaged entry, not a bad key
}

// The session commands of the table over one store, with their answers as they come.
struct LineaComandos {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> respuestas;
  shell::TablaComandos t;

  explicit LineaComandos(plataforma::Llavero& almacen) {
    llavero::agregar_comandos(t, [&almacen] {
      return ll::Entorno{almacen, plataforma::bytes_aleatorios, [] { return std::nullopt; }};
    });
  }
  bool llamar(const char* nombre, json carga, prueba_comun::ServiciosPrueba& s) {
    auto l = shell::Llamada{nombre,
                            std::move(carga),
                            shell::Respuesta([this](int, std::string c) {
                              std::lock_guard g(m);
                              respuestas.push_back(std::move(c));
                              cv.notify_all();
                            }),
                            {}};
    return t.manejar(l, s, shell::Modo::ordinario);
  }
};

// The store can take its time (another process, an unlock prompt): a session call hands
// its work off and the thread that received it (the main loop) goes on at once. The calls
// still reach the store one at a time, in the order they came: a read after a save sees it.
TEST(ComandosSesion, ElAlmacenLentoNoRetieneElHiloQueRecibeLaLlamada) {
  bool soltar = false;
  int dentro = 0, maximo = 0;
  AlmacenMemoria almacen;
  LineaComandos c(almacen);
  std::mutex& m = c.m;
  std::condition_variable& cv = c.cv;
  std::vector<std::string>& respuestas = c.respuestas;
  almacen.fallar = [&](Op, std::string_view) {
    std::unique_lock l(m);
    maximo = std::max(maximo, ++dentro);
    cv.wait(l, [&] { return soltar; });
    --dentro;
    return false;
  };
  const auto llamar = [&c](const char* nombre, json carga, prueba_comun::ServiciosPrueba& s) {
    return c.llamar(nombre, std::move(carga), s);
  };
  {
    prueba_comun::ServiciosPrueba s{2, 4};
    auto recibidas = std::async(std::launch::async, [&] {
      return llamar("tolvek_sesion_guardar", json{{"value", "de Lucía"}}, s) &&
             llamar("tolvek_sesion_leer", json::object(), s);
    });
    const bool a_tiempo = recibidas.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    {
      std::lock_guard g(m);
      soltar = true;
      cv.notify_all();
    }
    ASSERT_TRUE(a_tiempo) << "the call waited for the store";
    EXPECT_TRUE(recibidas.get());
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return respuestas.size() == 2; }));
    EXPECT_EQ(respuestas, (std::vector<std::string>{"null", "\"de Lucía\""}));
    EXPECT_EQ(maximo, 1);
  }
}

// The page waits for a save: it is answered once the new session is whole in the store, and
// the earlier session's leftovers are removed after the answer, still before the line's next
// command.
TEST(ComandosSesion, GuardadoContestaAntesDeQuitarLosRestos) {
  struct Paso {
    Op op;
    std::string cuenta;
    std::size_t contestadas;
  };
  std::vector<Paso> pasos;
  AlmacenMemoria almacen;
  const ll::Entorno e{almacen, plataforma::bytes_aleatorios, [] { return std::nullopt; }};
  const std::string antes = pruebas::sesion_realista() + repetir("ü", 1500);
  const std::string nueva = pruebas::sesion_realista();
  ASSERT_EQ(ll::sesion_guardar(e, antes), json(nullptr));
  LineaComandos c(almacen);
  std::mutex& m = c.m;
  std::condition_variable& cv = c.cv;
  std::vector<std::string>& respuestas = c.respuestas;
  almacen.fallar = [&](Op op, std::string_view cuenta) {
    std::lock_guard g(m);
    pasos.push_back({op, std::string(cuenta), respuestas.size()});
    return false;
  };
  prueba_comun::ServiciosPrueba s{2, 4};
  const auto llamar = [&](const char* nombre, json carga) { return c.llamar(nombre, std::move(carga), s); };
  ASSERT_TRUE(llamar("tolvek_sesion_guardar", json{{"value", nueva}}));
  ASSERT_TRUE(llamar("tolvek_sesion_leer", json::object()));
  std::unique_lock l(m);
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return respuestas.size() == 2; }));
  EXPECT_EQ(respuestas, (std::vector<std::string>{"null", json(nueva).dump()}));
  // Every write came before the answer, every removal after it and before the read.
  std::size_t borrados = 0;
  for (const Paso& p : pasos) {
    SCOPED_TRACE(p.cuenta);
    if (p.op == Op::guardar) {
      EXPECT_EQ(p.contestadas, 0u);
    }
    if (p.op == Op::borrar) {
      ++borrados;
      EXPECT_EQ(p.contestadas, 1u);
    }
  }
  EXPECT_GT(borrados, 0u);
  l.unlock();
  EXPECT_EQ(ll::sesion_leer(e), json(nueva));
  // and only the new session's series is left
  std::set<char> series;
  for (const auto& [clave, texto] : almacen.entradas) {
    if (clave.second != ll::kCuentaSesion) series.insert(clave.second.at(std::string(ll::kCuentaSesion).size() + 1));
  }
  EXPECT_EQ(series.size(), 1u);
}

}  // namespace
