#!/usr/bin/env bash
# Cold start of the real program (fresh page storage each run) until the page's first
# script runs and until the real page's main module has run; median of several runs.
# Plus the size of the stripped program.
set -euo pipefail
build="$1"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
corridas="${CORRIDAS:-9}"
exec bash "$raiz/scripts/entorno-grafico.sh" python3 - "$build/skiro-nusta" "$corridas" <<'PY'
import os, select, shutil, signal, statistics, subprocess, sys, tempfile, time

binario, corridas = sys.argv[1], int(sys.argv[2])

def una():
    datos = tempfile.mkdtemp(prefix="bench-arranque-")
    env = dict(os.environ, XDG_DATA_HOME=datos, SKIRO_PRUEBA_CONSOLA="1", SKIRO_PRUEBA_PAGINA="prueba/marca.html")
    t0 = time.monotonic()
    p = subprocess.Popen([binario], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    marcas, buf, limite = {}, b"", t0 + 60
    while len(marcas) < 2 and time.monotonic() < limite:
        if select.select([p.stdout], [], [], 1)[0]:
            b = os.read(p.stdout.fileno(), 65536)
            if not b:
                break
            buf += b
            for m in (b"primer-script", b"script-principal"):
                if m not in marcas and b"MARCA " + m in buf:
                    marcas[m] = (time.monotonic() - t0) * 1000
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=20)
    shutil.rmtree(datos, ignore_errors=True)
    if len(marcas) < 2:
        sys.exit("the page did not report")
    return marcas[b"primer-script"], marcas[b"script-principal"]

una()  # warm the file cache once; each measured run still starts with empty page storage
medidas = [una() for _ in range(corridas)]
primero = statistics.median(m[0] for m in medidas)
principal = statistics.median(m[1] for m in medidas)
print(f"arranque hasta el primer script: mediana {primero:.0f} ms ({corridas} corridas, "
      f"min {min(m[0] for m in medidas):.0f}, max {max(m[0] for m in medidas):.0f})")
print(f"arranque hasta el script principal de la página: mediana {principal:.0f} ms")
with tempfile.NamedTemporaryFile() as f:
    subprocess.run(["strip", "-o", f.name, binario], check=True)
    print(f"programa sin símbolos: {os.path.getsize(f.name):,} bytes")
PY
