#!/usr/bin/env bash
# Cold start of the real program (fresh page storage each run) until the page's first
# script runs and until the real page's main module has run; median of several runs.
# The same two marks for a bare WebKitGTK window that loads an inline page, started the
# same way in the same run, give the shell's own share as a ratio. Plus the size of the
# stripped program.
set -euo pipefail
build="$1"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
corridas="${CORRIDAS:-9}"
base="$build/bench/ventana-desnuda"
mkdir -p "$build/bench"
if [[ ! -x $base || $0 -nt $base ]]; then
  cat > "$build/bench/ventana-desnuda.c" <<'C'
#include <webkit2/webkit2.h>
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(w), 1200, 800);
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
  GtkWidget* v = webkit_web_view_new_with_settings(s);
  gtk_container_add(GTK_CONTAINER(w), v);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(v),
      "<!doctype html><div id=root></div><script>console.log('MARCA primer-script');"
      "console.log('MARCA script-principal')</script>", "about:blank");
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(w);
  gtk_main();
  return 0;
}
C
  gcc -O2 -o "$base" "$build/bench/ventana-desnuda.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
fi
exec bash "$raiz/scripts/entorno-grafico.sh" python3 - "$build/skiro-nusta" "$corridas" "$base" <<'PY'
import os, select, shutil, signal, statistics, subprocess, sys, tempfile, time

binario, corridas, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def una(binario=binario):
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

una(); una(base)  # warm the file cache once; each measured run still starts with empty page storage
medidas, desnuda = [], []
for _ in range(corridas):  # interleaved, so both see the same machine load
    medidas.append(una())
    desnuda.append(una(base))
primero = statistics.median(m[0] for m in medidas)
principal = statistics.median(m[1] for m in medidas)
base_primero = statistics.median(m[0] for m in desnuda)
print(f"start until the page's first script: median {primero:.0f} ms ({corridas} runs, "
      f"min {min(m[0] for m in medidas):.0f}, max {max(m[0] for m in medidas):.0f})")
print(f"start until the page's main module has run: median {principal:.0f} ms")
print(f"bare WebKitGTK window until its first script: median {base_primero:.0f} ms; "
      f"ratio {primero / base_primero:.2f}")
print(f"machine load (1 min): {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
with tempfile.NamedTemporaryFile() as f:
    subprocess.run(["strip", "-o", f.name, binario], check=True)
    print(f"stripped program: {os.path.getsize(f.name):,} bytes")
PY
