#!/usr/bin/env bash
# The built program under Xvfb: the offline cache round-trips through the native cache commands.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
cd "$raiz/web"
SKIRO_BUILD="$build" exec bash "$raiz/scripts/entorno-grafico.sh" node --test --test-timeout=180000 e2e/escritorio-mensajeria.mjs
