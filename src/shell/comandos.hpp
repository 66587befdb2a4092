#pragma once
// The table of the application's own commands. Each module adds its commands, one line each:
//
//   t.agregar("tolvek_cache_guardar", con(texto("userId"), texto("value")), principal,
//             [e](std::string_view u, std::string_view v) { return cache_guardar(e(), u, v); });
//
// name, the arguments the handler reads (in that order), where the body runs and the body; a
// first argument Modo::prueba or Modo::ambos says the test mode's handler knows it too (only
// the ordinary one by default). The handler matches the
// whole name exactly, reads the arguments on the calling thread, hands the body to its
// thread and sends its reply: a `resultado<json>` as value or error word, a `bool` as a
// value that never fails, or nothing when the body took `Contestar` and answers by itself.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "comun/tipos.hpp"
#include "shell/argumentos.hpp"
#include "shell/ipc.hpp"
#include "shell/runtime.hpp"

namespace skiro::shell {

// Which handler knows a command: the ordinary mode's, the test mode's, or both.
enum class Modo : std::uint8_t { ordinario = 1, prueba = 2, ambos = 3 };

// Where a body runs. On the main thread it holds the event loop while it runs, so files,
// hashing and the network go to the blocking pool. With `a_la_vez` > 0 at most that many
// bodies of the command run at once; the others wait in a queue that holds no thread. A
// `fila` shared by several commands runs all their bodies one at a time, in the order the
// calls came (commands over the same store that must not overlap, off the main thread).
struct Hilo {
  enum Pool : std::uint8_t { principal, bloqueante } pool;
  std::size_t a_la_vez = 0;
  Turnos* fila = nullptr;
};
inline constexpr Hilo principal{Hilo::principal};
inline constexpr Hilo bloqueante{Hilo::bloqueante};
constexpr Hilo bloqueante_de_a(std::size_t n) { return Hilo{Hilo::bloqueante, n}; }
// `fila` must outlive the table (a static of the module that adds the commands). A body on a
// `fila` writes a store: the process does not end while one is queued or running, and it runs
// on the store lines' own threads (Servicios::lanzar_en_fila), never behind blocking jobs.
constexpr Hilo en_fila(Turnos& fila) { return Hilo{Hilo::bloqueante, 1, &fila}; }

// What the reading of an argument gets: the call (alive until the reply is sent) and the
// shell's services.
struct Lectura {
  std::shared_ptr<Llamada> llamada;
  Servicios& servicios;
};

// Argument kinds. Each gives the body one value of type `Valor`, or answers the call with
// the argument error and gives nothing.
struct Texto {  // a JSON string under `clave` of the JSON object payload
  using Valor = std::string_view;
  std::string_view clave;
  std::optional<Valor> leer(const Lectura& l) const;
};
struct Bytes {  // the raw payload; empty when JSON came (the body judges it)
  using Valor = std::span<const std::uint8_t>;
  std::optional<Valor> leer(const Lectura& l) const;
};
struct Avance {  // sends a progress message to the page's listeners of `evento`
  using Valor = std::function<void(const json&)>;
  std::string_view evento;
  std::optional<Valor> leer(const Lectura& l) const;
};
struct Contestar {  // the body answers the call itself, once, from any thread
  using Valor = std::function<void(const resultado<json>&)>;
  std::optional<Valor> leer(const Lectura& l) const;
};

constexpr Texto texto(std::string_view clave) { return Texto{clave}; }
inline constexpr Bytes bytes{};
constexpr Avance avance(std::string_view evento) { return Avance{evento}; }
inline constexpr Contestar contestar{};

template <class... A>
constexpr std::tuple<A...> con(A... argumentos) {
  return std::tuple<A...>(argumentos...);
}
inline constexpr std::tuple<> sin_argumentos{};

struct Comando {
  std::string_view nombre;
  Modo modo;
  Hilo hilo;
  std::vector<std::string_view> textos;  // the keys of its text arguments, in reading order
  // Reads the arguments, then runs the body where `hilo` says and sends its reply.
  std::function<void(const std::shared_ptr<Llamada>&, Servicios&)> correr;
};

class TablaComandos {
 public:
  template <class Cuerpo, class... A>
  void agregar(Modo modo, std::string_view nombre, std::tuple<A...> argumentos, Hilo hilo, Cuerpo cuerpo);
  template <class Cuerpo, class... A>
  void agregar(std::string_view nombre, std::tuple<A...> argumentos, Hilo hilo, Cuerpo cuerpo) {
    agregar(Modo::ordinario, nombre, std::move(argumentos), hilo, std::move(cuerpo));
  }

  // Answers the call and returns true, or leaves it unanswered and returns false when no
  // command of `modo` has exactly that name (the shell answers with its not-found text).
  bool manejar(Llamada& llamada, Servicios& servicios, Modo modo) const;

  // The command of `modo` named exactly `nombre` (case counts, nothing is trimmed), or null.
  // No allocation: names of another length are told apart by their size alone.
  const Comando* buscar(std::string_view nombre, Modo modo) const;

  std::span<const Comando> comandos() const { return comandos_; }

 private:
  void insertar(Comando c);
  std::vector<Comando> comandos_;
};

namespace detalle {

template <class R>
void enviar(Respuesta& r, R&& valor) {
  if constexpr (std::is_same_v<std::decay_t<R>, bool>) {
    r.ok(valor);
  } else {
    r.responder(valor);
  }
}

// Reads the arguments in order; the first that fails ends the reading (the later ones are
// not looked at).
template <class... A, std::size_t... I>
std::optional<std::tuple<typename A::Valor...>> leer(const std::tuple<A...>& argumentos, const Lectura& l,
                                                     std::index_sequence<I...>) {
  std::tuple<std::optional<typename A::Valor>...> leidos;
  bool bien = true;
  ((bien = bien && (std::get<I>(leidos) = std::get<I>(argumentos).leer(l)).has_value()), ...);
  if (!bien) return std::nullopt;
  return std::tuple<typename A::Valor...>(std::move(*std::get<I>(leidos))...);
}

template <class T>
void claves_de(const T& a, std::vector<std::string_view>& claves) {
  if constexpr (std::is_same_v<T, Texto>) claves.push_back(a.clave);
}

}  // namespace detalle

template <class Cuerpo, class... A>
void TablaComandos::agregar(Modo modo, std::string_view nombre, std::tuple<A...> argumentos, Hilo hilo, Cuerpo cuerpo) {
  static_assert(std::is_invocable_v<const Cuerpo&, typename A::Valor...>,
                "the body must take the values of the declared arguments, in their order");
  using R = std::invoke_result_t<const Cuerpo&, typename A::Valor...>;
  static_assert(std::is_same_v<R, resultado<json>> || std::is_same_v<R, bool> ||
                    (std::is_void_v<R> && (std::is_same_v<A, Contestar> || ...)),
                "a body gives resultado<json> or bool, or takes Contestar and answers by itself");
  Comando c{nombre, modo, hilo, {}, {}};
  std::apply([&](const auto&... a) { (detalle::claves_de(a, c.textos), ...); }, argumentos);
  std::shared_ptr<Turnos> propios =
      hilo.fila == nullptr && hilo.a_la_vez > 0 ? std::make_shared<Turnos>(hilo.a_la_vez) : nullptr;
  Turnos* turnos = hilo.fila != nullptr ? hilo.fila : propios.get();
  c.correr = [argumentos, hilo, propios, turnos, cuerpo = std::move(cuerpo)](const std::shared_ptr<Llamada>& llamada,
                                                                             Servicios& servicios) {
    auto valores = detalle::leer(argumentos, Lectura{llamada, servicios}, std::index_sequence_for<A...>{});
    if (!valores) return;
    const bool al_salir = hilo.fila != nullptr;
    if (al_salir) pendientes_al_salir().entrar();
    auto trabajo = [llamada, cuerpo, al_salir, valores = std::move(*valores)] {
      // counted out however the body ends
      struct Fin {
        bool contar;
        ~Fin() {
          if (contar) pendientes_al_salir().salir();
        }
      } fin{al_salir};
      if constexpr (std::is_void_v<R>) {
        std::apply(cuerpo, valores);
      } else {
        detalle::enviar(llamada->respuesta, std::apply(cuerpo, valores));
      }
    };
    if (hilo.pool == Hilo::principal) {
      trabajo();
    } else if (hilo.fila != nullptr) {
      turnos->pedir([&servicios](std::function<void()> f) { servicios.lanzar_en_fila(std::move(f)); },
                    std::move(trabajo));
    } else if (turnos) {
      turnos->pedir([&servicios](std::function<void()> f) { servicios.lanzar_bloqueante(std::move(f)); },
                    std::move(trabajo));
    } else {
      servicios.lanzar_bloqueante(std::move(trabajo));
    }
  };
  insertar(std::move(c));
}

}  // namespace skiro::shell
