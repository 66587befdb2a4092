#!/usr/bin/env bash
# Runs every benchmark in scripts/bench.d (or those whose names contain one of the words after
# the build folder); figures go to standard output.
set -uo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
shift || true
pedidas=("$@")
for s in "$raiz"/scripts/bench.d/*.sh; do
  [[ -e $s ]] || continue
  nombre="$(basename "$s" .sh)"
  if ((${#pedidas[@]})); then
    elegida=0
    for p in "${pedidas[@]}"; do [[ $nombre == *"$p"* ]] && elegida=1; done
    ((elegida)) || continue
  fi
  echo "==> $nombre"
  bash "$s" "$build"
done
