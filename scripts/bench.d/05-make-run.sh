#!/usr/bin/env bash
# How long a `make run` with nothing to build takes to show its window: a first run warms up
# (build, demo seeded), then the median of several. Under Xvfb with a private session bus and
# keyring, on the local profile's ports (skipped while a make run holds them), with a demo
# folder and data folder of its own so the developer's demo is left alone.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
corridas="${CORRIDAS:-5}"
if (exec 3<>/dev/tcp/127.0.0.1/54321) 2>/dev/null; then
  echo "make run: skipped, the local profile's ports are taken (a make run open?)"
  exit 0
fi
tmp="$(mktemp -d)"
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
export SKIRO_DEMO_DIR="$tmp/demo" XDG_DATA_HOME="$tmp/datos"
exec bash "$raiz/scripts/entorno-grafico.sh" python3 - "$raiz" "$corridas" <<'PY'
import os, signal, statistics, subprocess, sys, time

raiz, corridas = sys.argv[1], int(sys.argv[2])

def una():
    t0 = time.monotonic()
    make = subprocess.Popen(["make", "-s", "-C", raiz, "run"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    # the program's visible window, whoever started it; polled every 20 ms, since xdotool's
    # own --sync waits half a second between looks and would add up to that to every figure
    limite = t0 + 3600
    while subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Skiro Nusta$"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        if time.monotonic() > limite:
            raise SystemExit("make run: no window within an hour")
        time.sleep(0.02)
    ventana = time.monotonic() - t0
    subprocess.run(["pkill", "-TERM", "-s", str(make.pid), "-x", "skiro-nusta"])
    make.wait(timeout=60)
    return ventana * 1000

primera = una()
medidas = [una() for _ in range(corridas)]
print(f"make run until its window shows, first run (builds what is missing, seeds the demo): {primera:.0f} ms")
print(f"make run until its window shows, nothing to build: median {statistics.median(medidas):.0f} ms "
      f"({corridas} runs, min {min(medidas):.0f}, max {max(medidas):.0f})")
print(f"machine load (1 min): {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
PY
