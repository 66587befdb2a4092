#!/usr/bin/env bash
# The built program under Xvfb: two windows for two people, as the README sets them up.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
cd "$raiz/web"
SKIRO_BUILD="$build" exec bash "$raiz/scripts/entorno-grafico.sh" node --test --test-timeout=300000 e2e/escritorio-ventanas.mjs
