#!/usr/bin/env bash
# The local stand-in with its demo data, on the local profile's fixed ports, in the background.
# Its database lives in a folder that outlasts it, so what was written in the demo is still there
# the next time; the demo is seeded only when that folder is new.
#   backend-local/demo.sh iniciar | detener | estado | reiniciar | carpeta
# The folder: $SKIRO_DEMO_DIR, else $XDG_STATE_HOME/skiro-nusta/demo (~/.local/state/...);
# as root /var/lib/skiro-nusta/demo, since the database then runs as the postgres account,
# which cannot pass through /root.
set -euo pipefail
aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ -n ${SKIRO_DEMO_DIR:-} ]]; then
  carpeta="$SKIRO_DEMO_DIR"
elif [[ $(id -u) -eq 0 ]]; then
  carpeta=/var/lib/skiro-nusta/demo
else
  carpeta="${XDG_STATE_HOME:-$HOME/.local/state}/skiro-nusta/demo"
fi
pidf="$carpeta/servidor.pid"
info="$carpeta/servidor.json"
log="$carpeta/servidor.log"

# alive, and still our server (a stale pid file may name a recycled pid)
vivo() {
  [[ -f $pidf ]] || return 1
  local pid; pid="$(cat "$pidf")"
  kill -0 "$pid" 2>/dev/null && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'src/servidor.js'
}

iniciar() {
  mkdir -p "$carpeta"
  if vivo; then echo "The local backend is already running (pid $(cat "$pidf"))."; return 0; fi
  if [[ ! -d $aqui/node_modules/pg ]]; then
    (cd "$aqui" && npm ci --no-audit --no-fund --loglevel=error)
  fi
  : >"$info"
  nohup node "$aqui/src/servidor.js" --demo --puertos-perfil --carpeta "$carpeta" >"$info" 2>"$log" </dev/null &
  echo $! >"$pidf"
  for _ in $(seq 1 600); do
    if [[ -s $info ]]; then break; fi
    if ! vivo; then
      echo "The local backend did not start:" >&2
      if grep -q EADDRINUSE "$log"; then
        echo "  another program holds the local profile's ports (54321-54324, 54329); is another make run open?" >&2
      else
        cat "$log" >&2
      fi
      rm -f "$pidf"
      return 1
    fi
    sleep 0.05
  done
  if [[ ! -s $info ]]; then echo "The local backend did not answer in time; see $log" >&2; detener; return 1; fi
  node -e '
    const i = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    console.log(`Local backend at ${i.urlBackend} (platform API ${i.apiSkiro}, assistant ${i.servicioAsistente}).`);
    if (i.rehecha) console.log("The demo data could not be kept (the backend schema changed): it starts over.");
    console.log(i.nueva ? `Demo data seeded in ${i.carpeta}` : `Demo data kept in ${i.carpeta} (make demo-reset starts it over)`);
    console.log(`Demo accounts, all with the password ${i.clave}:`);
    for (const c of i.cuentas) console.log(`  ${c.email.padEnd(34)} ${c.nombre}`);
  ' "$info"
}

detener() {
  if ! vivo; then rm -f "$pidf"; return 0; fi
  local pid; pid="$(cat "$pidf")"
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -f "$pidf"
  echo "Local backend stopped."
}

reiniciar() {
  if vivo; then
    echo "The local backend is running (is make run open?): close the program first." >&2
    return 1
  fi
  rm -rf "$carpeta"
  echo "Demo data removed from $carpeta; the next make run seeds it afresh."
}

case "${1:-}" in
  iniciar) iniciar ;;
  detener) detener ;;
  estado) if vivo; then echo "running (pid $(cat "$pidf")), data in $carpeta"; else echo "stopped, data in $carpeta"; fi ;;
  reiniciar) reiniciar ;;
  carpeta) echo "$carpeta" ;;
  *) echo "usage: $0 iniciar|detener|estado|reiniciar|carpeta" >&2; exit 2 ;;
esac
