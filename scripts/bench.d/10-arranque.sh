#!/usr/bin/env bash
# Start-up as a user meets it: from the program's exec to the display server's first drawing of
# the sign-in form (first start), of the cached list of 500 chats (signed-in start, online and offline),
# beside a bare web view with the program's settings drawing a trivial page, and the same view
# drawing the list's first screen with React (with and without the backend client library);
# interleaved, each start a fresh process (web/bench/ventana-arranque.mjs). Then the size of the
# stripped program.
# Needs a test build (the probe that times the frames is injected only there). BENCH_PROGRAMAS:
# further test-build programs to run beside it, interleaved.
set -euo pipefail
build="$(cd "$1" && pwd)"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cmake --build "$build" --target ventana_desnuda reloj_x >/dev/null
cd "$raiz/web"
bash "$raiz/scripts/entorno-grafico.sh" node bench/ventana-arranque.mjs "$build/tests/linux/ventana/reloj_x" \
  "$build/tests/linux/ventana/ventana_desnuda" "$build/skiro-nusta" ${BENCH_PROGRAMAS:-}
tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT
strip -o "$tmp" "$build/skiro-nusta"
printf 'stripped program: %s bytes\n' "$(stat -c %s "$tmp" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')"
