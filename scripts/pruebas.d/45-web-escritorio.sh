#!/usr/bin/env bash
# The built program under Xvfb with the real credential store: sign in against the local
# stand-in, restart, still signed in; no session key in the web view's page storage; ended by
# SIGTERM as each renewal is answered, still signed in at the next start.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
cd "$raiz/web"
SKIRO_BUILD="$build" exec bash "$raiz/scripts/entorno-grafico.sh" node e2e/escritorio.mjs
