#!/usr/bin/env bash
# Opening a chat with huge texts beside a chat of short ones, in the real window and in Chromium
# with the fake bridge (web/bench/ventana-grandes.mjs). Needs a test build. BENCH_PROGRAMAS:
# further test-build programs to run beside it (say, a copy of the build from before a change).
set -euo pipefail
build="$(cd "$1" && pwd)"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$raiz/web"
exec bash "$raiz/scripts/entorno-grafico.sh" node bench/ventana-grandes.mjs "$build/skiro-nusta" ${BENCH_PROGRAMAS:-}
