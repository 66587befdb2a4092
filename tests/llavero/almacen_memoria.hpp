/*
 * Keeps credentials in a map keyed by a pair of names, so code that uses a Llavero can be tested
 * without the system's store. Each operation is counted first, then passes one shared check that
 * rejects invalid names and asks the test's hook, and only then touches the map. Failed attempts
 * therefore count too, and leave the entries as they were.
 */
#pragma once
// An in-memory credential store with the same rules as the real one (entry limit, text
// only, absence apart from failure), an operation counter and failure injection.
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "comun/utf8.hpp"
#include "plataforma/credenciales.hpp"

namespace skiro::pruebas {

class AlmacenMemoria final : public plataforma::Llavero {
 public:
  enum class Op { leer, guardar, borrar };

  std::map<std::pair<std::string, std::string>, std::string> entradas;
  int operaciones = 0;
  // Returns true to make that operation fail.
  std::function<bool(Op, std::string_view cuenta)> fallar;

  std::expected<std::optional<std::string>, plataforma::FalloCredencial> leer(std::string_view s,
                                                                              std::string_view c) override {
    ++operaciones;
    if (falla(Op::leer, s, c)) return std::unexpected(plataforma::FalloCredencial{});
    const auto it = entradas.find({std::string(s), std::string(c)});
    if (it == entradas.end()) return std::optional<std::string>{};
    // entradas is public, so a test can plant bytes that guardar might refuse; reading them is a
    // failure, not an absence.
    if (!utf8::valido(it->second)) return std::unexpected(plataforma::FalloCredencial{});
    return std::optional<std::string>(it->second);
  }

  std::expected<void, plataforma::FalloCredencial> guardar(std::string_view s, std::string_view c,
                                                           std::string_view t) override {
    ++operaciones;
    if (falla(Op::guardar, s, c) || !plataforma::texto_cabe(t)) return std::unexpected(plataforma::FalloCredencial{});
    entradas[{std::string(s), std::string(c)}] = std::string(t);
    return {};
  }

  std::expected<bool, plataforma::FalloCredencial> borrar(std::string_view s, std::string_view c) override {
    ++operaciones;
    if (falla(Op::borrar, s, c)) return std::unexpected(plataforma::FalloCredencial{});
    // Erasing an absent entry succeeds with false.
    return entradas.erase({std::string(s), std::string(c)}) > 0;
  }

  // Lets a test look without counting an operation or setting off a failure. The pointer is valid
  // until that entry is erased.
  const std::string* entrada(std::string_view s, std::string_view c) const {
    const auto it = entradas.find({std::string(s), std::string(c)});
    return it == entradas.end() ? nullptr : &it->second;
  }

 private:
  bool falla(Op op, std::string_view s, std::string_view c) {
    // Names are checked first, so the hook is not called for invalid ones.
    return !plataforma::nombres_validos(s, c) || (fallar && fallar(op, c));
  }
};

}  // namespace skiro::pruebas
