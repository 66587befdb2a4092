#!/usr/bin/env bash
# Runs every suite in scripts/pruebas.d in order (or those whose names contain one of the words
# after the build folder); each gets the build folder as $1.
# A failing suite does not stop the others; the exit code says whether all passed.
set -uo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
shift || true
pedidas=("$@")

# The desktop suites run while a stand-in holds the local profile's fixed ports, as a
# developer's open `make run` would: a suite that still used those ports fails here.
guardia_pid=
guardia_info="$(mktemp)"
guardia_log="$(mktemp)"
soltar_puertos() {
  if [[ -n $guardia_pid ]]; then
    kill -TERM "$guardia_pid" 2>/dev/null && wait "$guardia_pid" 2>/dev/null
    guardia_pid=
  fi
}
trap 'soltar_puertos; rm -f "$guardia_info" "$guardia_log"' EXIT
tomar_puertos() {
  node "$raiz/backend-local/src/servidor.js" --puertos-perfil >"$guardia_info" 2>"$guardia_log" </dev/null &
  guardia_pid=$!
  for _ in $(seq 1 300); do
    [[ -s $guardia_info ]] && break
    kill -0 "$guardia_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -s $guardia_info ]]; then
    echo "A stand-in holds the local profile's ports while the desktop suites run (pid $guardia_pid)."
  elif grep -q EADDRINUSE "$guardia_log"; then
    guardia_pid=
    echo "The local profile's ports are already taken (a running make run?): the desktop suites run beside it."
  else
    echo "The stand-in on the local profile's ports did not start:" >&2
    cat "$guardia_log" >&2
    return 1
  fi
}

fallidas=()
aprobadas=0
for s in "$raiz"/scripts/pruebas.d/*.sh; do
  nombre="$(basename "$s" .sh)"
  if ((${#pedidas[@]})); then
    elegida=0
    for p in "${pedidas[@]}"; do [[ $nombre == *"$p"* ]] && elegida=1; done
    ((elegida)) || continue
  fi
  if [[ $nombre == *escritorio* && -z $guardia_pid ]]; then tomar_puertos || exit 1; fi
  if [[ $nombre != *escritorio* ]]; then soltar_puertos; fi
  echo "==> $nombre"
  inicio=$SECONDS
  if bash "$s" "$build"; then
    aprobadas=$((aprobadas + 1))
    echo "<== $nombre: ok ($((SECONDS - inicio)) s)"
  else
    fallidas+=("$nombre")
    echo "<== $nombre: FAILED ($((SECONDS - inicio)) s)"
  fi
done
echo
if ((${#fallidas[@]})); then
  echo "Failed suites: ${fallidas[*]}"
fi
echo "suites: $aprobadas passed, ${#fallidas[@]} failed"
((${#fallidas[@]} == 0))
