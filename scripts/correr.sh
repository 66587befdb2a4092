#!/usr/bin/env bash
# Starts the local backend with demo data (if present), then the client; stops the backend after.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
if [[ -x $raiz/backend-local/demo.sh ]]; then
  "$raiz/backend-local/demo.sh" iniciar
  trap '"$raiz/backend-local/demo.sh" detener' EXIT
fi
"$build/skiro-nusta"
