#!/usr/bin/env bash
# Runs every benchmark in scripts/bench.d; figures go to standard output.
set -uo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
for s in "$raiz"/scripts/bench.d/*.sh; do
  [[ -e $s ]] || continue
  echo "==> $(basename "$s" .sh)"
  bash "$s" "$build"
done
