#!/usr/bin/env bash
# The built program under Xvfb, ended by a signal or its close button while a sign-out or a text
# is still on its way: nothing of either is lost or left behind.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
cd "$raiz/web"
SKIRO_BUILD="$build" exec bash "$raiz/scripts/entorno-grafico.sh" node --test --test-timeout=1500000 e2e/escritorio-salida.mjs
