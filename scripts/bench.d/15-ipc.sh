#!/usr/bin/env bash
# IPC round trip of the real program: the fixture page prueba/ipc.html times sequential
# calls (a small plug-in command, an unknown command, a 1 MiB raw body) and prints medians.
# Needs a test build (the fixture pages are embedded only there).
set -euo pipefail
build="$1"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exec bash "$raiz/scripts/entorno-grafico.sh" python3 - "$build/skiro-nusta" <<'PY'
import os, select, shutil, signal, subprocess, sys, tempfile, time
binario = sys.argv[1]
datos = tempfile.mkdtemp(prefix="bench-ipc-")
env = dict(os.environ, XDG_DATA_HOME=datos, SKIRO_PRUEBAS_CONSOLA="1", SKIRO_PRUEBAS_PAGINA="prueba/ipc.html")
p = subprocess.Popen([binario], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
buf, limite, lineas = b"", time.monotonic() + 180, []
while time.monotonic() < limite and b"IPC fin" not in buf:
    if select.select([p.stdout], [], [], 1)[0]:
        b = os.read(p.stdout.fileno(), 65536)
        if not b:
            break
        buf += b
p.send_signal(signal.SIGTERM)
p.wait(timeout=20)
shutil.rmtree(datos, ignore_errors=True)
medidas = [l.split("IPC ", 1)[1].split() for l in buf.decode(errors="replace").splitlines()
           if "IPC " in l and not l.endswith("IPC fin")]
if b"IPC fin" not in buf:
    sys.exit("the page did not finish: " + buf.decode(errors="replace")[-500:])
for nombre, mediana, p90 in medidas:
    print(f"ipc {nombre}: median {mediana} µs, p90 {p90} µs")
print(f"machine load (1 min): {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
PY
