#!/usr/bin/env bash
# The list of 500 chats, a chat of 5,000 messages and the message search in the real window,
# from the input as the display server took it to the server's drawing, beside the same steps in
# Chromium with the fake bridge answering in the window's own times, in one run
# (web/bench/ventana-pantallas.mjs).
# Needs a test build. BENCH_PROGRAMAS: further test-build programs to run beside it (say, a
# copy of the build from before a change).
set -euo pipefail
build="$(cd "$1" && pwd)"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cmake --build "$build" --target reloj_x >/dev/null
cd "$raiz/web"
exec bash "$raiz/scripts/entorno-grafico.sh" node bench/ventana-pantallas.mjs "$build/tests/linux/ventana/reloj_x" \
  "$build/skiro-nusta" ${BENCH_PROGRAMAS:-}
