#!/usr/bin/env bash
# The list of 500 chats, a chat of 5,000 messages and the message search in the real window,
# beside the same steps in Chromium with the fake bridge, in one run (web/bench/ventana-pantallas.mjs).
# Needs a test build. BENCH_PROGRAMAS: further test-build programs to run beside it (say, a
# copy of the build from before a change).
set -euo pipefail
build="$(cd "$1" && pwd)"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$raiz/web"
exec bash "$raiz/scripts/entorno-grafico.sh" node bench/ventana-pantallas.mjs "$build/skiro-nusta" ${BENCH_PROGRAMAS:-}
