#!/usr/bin/env bash
# make run opens the window once the local backend answers, never before: a stand-in for the
# program, in a build folder of its own, writes down at its start whether the backend's address
# answered. Skipped while the local profile's ports are taken (a make run open elsewhere).
#   tests/construccion/correr_orden.sh <scripts/correr.sh>
set -euo pipefail
correr="$1"
puerto="$(sed -n 's|.*"urlBackend": *"http://127.0.0.1:\([0-9]*\)".*|\1|p' "$(dirname "$correr")/../configuracion/perfiles/local.json")"
if (exec 3<>"/dev/tcp/127.0.0.1/$puerto") 2>/dev/null; then
  echo "skipped: port $puerto is taken (a make run open?)"
  exit 0
fi
tmp="$(mktemp -d)"
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/build"
cat >"$tmp/build/skiro-nusta" <<FIN
#!/usr/bin/env bash
if (exec 3<>/dev/tcp/127.0.0.1/$puerto) 2>/dev/null; then echo answered; else echo refused; fi >"$tmp/al-abrir"
FIN
chmod +x "$tmp/build/skiro-nusta"
SKIRO_DEMO_DIR="$tmp/demo" DISPLAY="${DISPLAY:-:99}" DBUS_SESSION_BUS_ADDRESS= XDG_RUNTIME_DIR= \
  bash "$correr" "$tmp/build" >"$tmp/salida" 2>&1 || true
if [[ $(cat "$tmp/al-abrir" 2>/dev/null) != answered ]]; then
  echo "the window opened while the backend at port $puerto was: $(cat "$tmp/al-abrir" 2>/dev/null || echo never asked)"
  cat "$tmp/salida"
  exit 1
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$puerto") 2>/dev/null; then
  echo "the backend still answers after the window closed"
  exit 1
fi
echo "ok: the window opened once the backend answered, and the backend stopped with it"
