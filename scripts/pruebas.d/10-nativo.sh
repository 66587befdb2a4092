#!/usr/bin/env bash
# C++ suites under CTest, inside Xvfb and a private D-Bus session with an unlocked keyring.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exec bash "$raiz/scripts/entorno-grafico.sh" \
  ctest --test-dir "$1" --output-on-failure --timeout 600 -j "$(nproc)"
