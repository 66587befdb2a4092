#!/usr/bin/env bash
# The interfaces check itself: each case below is a src/plataforma/ of one file, refused or let pass.
set -euo pipefail
comprobar="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fallos=0
probar() {  # probar <expected: rechaza|acepta> <path under src/plataforma> <content>
  rm -rf "$tmp/src"
  mkdir -p "$(dirname "$tmp/src/plataforma/$2")"
  printf '%s\n' "$3" >"$tmp/src/plataforma/$2"
  if bash "$comprobar" "$tmp" >/dev/null; then r=acepta; else r=rechaza; fi
  if [[ $r != "$1" ]]; then
    echo "expected $2 holding '$3' to be $1d, it was ${r}d"
    fallos=1
  fi
}
probar rechaza runtime.cpp 'void f() {}'
probar rechaza runtime.c 'int x;'
probar rechaza util/pool.hpp 'struct Pool;'
probar rechaza a.hpp 'inline int f(int x) {'
probar rechaza a.hpp 'inline int f(int x) { return x; }'
probar rechaza a.hpp '  bool vacio() const { return true; }'
probar rechaza a.hpp '  int g() const noexcept override {'
probar rechaza a.hpp 'auto h(int x) -> int {'
probar rechaza a.hpp '  explicit A(int m) : m_(m) {}'
probar rechaza a.hpp '  explicit A(Manejador m) : m_(std::move(m)) {}'
probar acepta linux/runtime.cpp 'void f() { g(); }'
probar acepta windows/ventana.cpp 'int f() { return 0; }'
probar acepta a.hpp 'std::optional<std::string> correr(std::size_t pila, const std::function<void()>& f);'
probar acepta a.hpp '  virtual bool escribir(std::span<const std::uint8_t> trozo) = 0;'
probar acepta a.hpp '  bool operator==(const Identidad&) const = default;'
probar acepta a.hpp '  virtual ~Instalador() = default;'
probar acepta a.hpp 'struct Opciones { std::chrono::milliseconds tiempo{15000}; };'
probar acepta a.hpp 'const std::function<bool(const Cabecera&)>& al_empezar,'
probar acepta a.hpp 'enum class Fallo { red, tiempo };'
probar acepta a.hpp '// f() { a comment }'
exit $fallos
