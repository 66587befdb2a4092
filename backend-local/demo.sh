#!/usr/bin/env bash
# Starts or stops the local stand-in with demo data on the profile's fixed ports, in the background.
#   backend-local/demo.sh iniciar | detener | estado
set -euo pipefail
aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
estado_dir="${SKIRO_DEMO_DIR:-${TMPDIR:-/tmp}/skiro-backend-local}"
pidf="$estado_dir/servidor.pid"
info="$estado_dir/servidor.json"
log="$estado_dir/servidor.log"

# alive, and still our server (a stale pid file may name a recycled pid)
vivo() {
  [[ -f $pidf ]] || return 1
  local pid; pid="$(cat "$pidf")"
  kill -0 "$pid" 2>/dev/null && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'src/servidor.js'
}

iniciar() {
  mkdir -p "$estado_dir"
  if vivo; then echo "El backend local ya está en marcha (pid $(cat "$pidf"))."; return 0; fi
  if [[ ! -d $aqui/node_modules/pg ]]; then
    (cd "$aqui" && npm ci --no-audit --no-fund --loglevel=error)
  fi
  : >"$info"
  nohup node "$aqui/src/servidor.js" --demo --puertos-perfil >"$info" 2>"$log" </dev/null &
  echo $! >"$pidf"
  for _ in $(seq 1 300); do
    if [[ -s $info ]]; then break; fi
    if ! vivo; then echo "El backend local no arrancó:" >&2; cat "$log" >&2; rm -f "$pidf"; return 1; fi
    sleep 0.1
  done
  if [[ ! -s $info ]]; then echo "El backend local no respondió a tiempo; ver $log" >&2; detener; return 1; fi
  node -e '
    const i = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    console.log(`Backend local en ${i.urlBackend} (API ${i.apiSkiro}, asistente ${i.servicioAsistente}, sitio ${i.sitio}, control ${i.urlControl})`);
    console.log("Cuentas de demostración (contraseña: " + i.clave + "):");
    for (const c of i.cuentas) console.log(`  ${c.email.padEnd(34)} ${c.nombre}`);
  ' "$info"
}

detener() {
  if ! vivo; then rm -f "$pidf"; return 0; fi
  local pid; pid="$(cat "$pidf")"
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -f "$pidf"
  echo "Backend local detenido."
}

case "${1:-}" in
  iniciar) iniciar ;;
  detener) detener ;;
  estado) if vivo; then echo "en marcha (pid $(cat "$pidf"))"; else echo "detenido"; fi ;;
  *) echo "uso: $0 iniciar|detener|estado" >&2; exit 2 ;;
esac
