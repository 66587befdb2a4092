#!/usr/bin/env bash
# The end of the real program by its close button beside SIGTERM, with the same page state
# (idle, a sign-out held up, a text on its way): from the request until its window left the
# screen and until the process was gone (web/bench/salida.mjs). Needs a test build.
# BENCH_PROGRAMAS: further test-build programs to run beside it, interleaved.
set -euo pipefail
build="$(cd "$1" && pwd)"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$raiz/web"
exec bash "$raiz/scripts/entorno-grafico.sh" node bench/salida.mjs "$build/skiro-nusta" ${BENCH_PROGRAMAS:-}
