#!/usr/bin/env bash
# Runs every suite in scripts/pruebas.d in order; each gets the build folder as $1.
# A failing suite does not stop the others; the exit code says whether all passed.
set -uo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
fallidas=()
aprobadas=0
for s in "$raiz"/scripts/pruebas.d/*.sh; do
  nombre="$(basename "$s" .sh)"
  echo "==> $nombre"
  inicio=$SECONDS
  if bash "$s" "$build"; then
    aprobadas=$((aprobadas + 1))
    echo "<== $nombre: ok ($((SECONDS - inicio)) s)"
  else
    fallidas+=("$nombre")
    echo "<== $nombre: FALLÓ ($((SECONDS - inicio)) s)"
  fi
done
echo
if ((${#fallidas[@]})); then
  echo "Suites que fallaron: ${fallidas[*]}"
fi
echo "suites: $aprobadas passed, ${#fallidas[@]} failed"
((${#fallidas[@]} == 0))
