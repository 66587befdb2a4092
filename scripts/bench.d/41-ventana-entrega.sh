#!/usr/bin/env bash
# Delivery between two real windows side by side (click Send in one → the text drawn in the
# other, and the sender's own text), from the click as the display server took it to the
# server's drawing, beside the floors: two bare backend clients on the same stand-in (an
# insert; a send with the look-ups before it) and a bare web view appending one bubble; with
# the breakdown of the window's time (web/bench/ventana-entrega.mjs). Needs a test build.
# BENCH_PROGRAMAS: further test-build programs to run beside it, interleaved.
set -euo pipefail
build="$(cd "$1" && pwd)"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cmake --build "$build" --target ventana_desnuda reloj_x >/dev/null
cd "$raiz/web"
# One row of windows per program (two side by side) and the floor's bare view below them.
programas=("$build/skiro-nusta" ${BENCH_PROGRAMAS:-})
SKIRO_PANTALLA="2500x$(((${#programas[@]} + 1) * 850))" exec bash "$raiz/scripts/entorno-grafico.sh" \
  node bench/ventana-entrega.mjs "$build/tests/linux/ventana/reloj_x" "$build/tests/linux/ventana/ventana_desnuda" "${programas[@]}"
