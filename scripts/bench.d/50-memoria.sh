#!/usr/bin/env bash
# Memory of the real program after opening 30 chats, against a bare web view with the program's
# own settings (no compositing) on a trivial page, measured the same way, and its growth while
# messages come in (MEMORIA_MINUTOS, 2 here; an hour for the long run).
set -euo pipefail
build="$(cd "$1" && pwd)"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cmake --build "$build" --target ventana_desnuda >/dev/null
cd "$raiz/web"
MEMORIA_MINUTOS="${MEMORIA_MINUTOS:-2}" exec bash "$raiz/scripts/entorno-grafico.sh" node bench/memoria.mjs "$build/skiro-nusta" "$build/tests/linux/ventana/ventana_desnuda"
