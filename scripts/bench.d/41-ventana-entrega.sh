#!/usr/bin/env bash
# Delivery between two real windows side by side (click Send in one → the text drawn in the
# other, and the sender's own text), beside two bare backend clients on the same stand-in
# (an insert; a send with the look-ups before it), with the breakdown of the window's time
# (web/bench/ventana-entrega.mjs). Needs a test build.
# BENCH_PROGRAMAS: further test-build programs to run beside it, interleaved.
set -euo pipefail
build="$(cd "$1" && pwd)"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$raiz/web"
SKIRO_PANTALLA=2500x1700 exec bash "$raiz/scripts/entorno-grafico.sh" node bench/ventana-entrega.mjs "$build/skiro-nusta" ${BENCH_PROGRAMAS:-}
