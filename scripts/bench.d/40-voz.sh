#!/usr/bin/env bash
# Speech. For every CPU module this processor runs: the whole transcription body (voz_cli: model
# check, load, run) on a 10-second clip, 4 threads, beside the library's own command-line tool
# built from the same source with the same flags and the same parameters, each a fresh process
# with only that module beside it; median of several rounds, every module and both tools run
# in each round, so a change of load falls on all alike; their ratio and the real-time factor.
# Then the sizes of what ships, stripped. Then the in-process figures.
set -euo pipefail
build="$(cd "$1" && pwd)"
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cmake --build "$build" --target whisper-cli voz_cli bench_voz >/dev/null
CORRIDAS="${CORRIDAS:-5}" python3 - "$build" "$raiz" <<'PY'
import hashlib, math, os, shutil, statistics, struct, subprocess, sys, tempfile, time

build, raiz = sys.argv[1], sys.argv[2]
corridas = int(os.environ["CORRIDAS"])
niveles = ["skylakex", "haswell", "sse42", "x64"]
libs = ["libwhisper.so.1", "libggml.so.0", "libggml-base.so.0"]
trabajo = os.path.join(build, "bench", "voz")
os.makedirs(trabajo, exist_ok=True)

modelo = os.path.join(build, "tests", "voz", "modelo-base-q5_1.bin")
if not os.path.exists(modelo):
    subprocess.run(["python3", os.path.join(raiz, "tests", "voz", "generar_modelo.py"), modelo + ".tmp",
                    "--dims", "base", "--q5_1", "--tam", "59707625"], check=True)
    os.rename(modelo + ".tmp", modelo)
datos = os.path.join(trabajo, "datos")
os.makedirs(datos, exist_ok=True)
enlace = os.path.join(datos, "ggml-base-q5_1.bin")
if not os.path.lexists(enlace):
    os.symlink(modelo, enlace)
huella = hashlib.sha256(open(modelo, "rb").read()).hexdigest()

# 10 s of a voiced-like signal (the same as bench_voz's).
n = 160000
pcm = [round((0.3 * math.sin(i * 0.07) + 0.05 * math.sin(i * 1.3)) * 32767) for i in range(n)]
data = struct.pack("<%dh" % n, *pcm)
wav = os.path.join(trabajo, "clip-10s.wav")
with open(wav, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, 16000, 32000, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)

def carpeta(nivel):
    c = os.path.join(trabajo, nivel)
    shutil.rmtree(c, ignore_errors=True)
    os.makedirs(c)
    for f in libs + ["libggml-cpu-%s.so" % nivel]:
        shutil.copy2(os.path.join(build, f), c)
    shutil.copy2(os.path.join(build, "tests", "voz", "voz_cli"), c)
    shutil.copy2(os.path.join(build, "bin", "whisper-cli"), c)
    return c

def cronometrar(orden, c):
    """Wall time and CPU time (user + system) of one fresh process, and its output."""
    t0 = time.monotonic()
    with tempfile.TemporaryFile() as salida:
        p = subprocess.Popen(orden, cwd=c, stdout=salida, stderr=subprocess.DEVNULL,
                             env=dict(os.environ, OMP_WAIT_POLICY="passive"))
        _, estado, uso = os.wait4(p.pid, 0)
        t = time.monotonic() - t0
        p.returncode = os.waitstatus_to_exitcode(estado)
        salida.seek(0)
        texto = salida.read().decode(errors="replace")
    if p.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(orden), texto[-2000:]))
    return t, uso.ru_utime + uso.ru_stime, texto

print("voz: 10 s clip, generated model of base dimensions (q5_1, 59,707,625 bytes), 4 threads,")
print("     greedy, best_of 1, language detected; median of %d rounds, each a fresh process, modules and tools" % corridas)
print("     interleaved within every round;")
print("     body = the program's transcription body (model check, load, run); cli = the library's tool")
print("     %-9s %9s %9s %6s %7s | %9s %9s %6s" % ("module", "body s", "cli s", "ratio", "RTF",
                                                   "body CPU", "cli CPU", "ratio"))
ordenes, salidas = {}, {}
for nivel in niveles:
    c = carpeta(nivel)
    nuestro = [os.path.join(c, "voz_cli"), datos, huella, wav]
    cli = [os.path.join(c, "whisper-cli"), "-m", modelo, "-f", wav, "-t", "4", "-bs", "1", "-bo", "1",
           "-l", "auto", "-ng", "-nfa", "-np"]
    salida = cronometrar(nuestro, c)[2]  # warm-up, and does this processor run the module?
    if salida.splitlines()[0] != nivel:
        print("     %-9s not run by this processor" % nivel)
        continue
    cronometrar(cli, c)
    ordenes[nivel] = (nuestro, cli, c)
    salidas[nivel] = salida
# Modules interleaved round by round, so a change of the machine's load falls on all of them.
medidas = {nivel: ([], []) for nivel in ordenes}
cargas = []
for _ in range(corridas):
    for nivel, (nuestro, cli, c) in ordenes.items():
        medidas[nivel][0].append(cronometrar(nuestro, c)[:2])
        medidas[nivel][1].append(cronometrar(cli, c)[:2])
        cargas.append(os.getloadavg()[0])
for nivel, (a, b) in medidas.items():
    wa, wb = statistics.median(x[0] for x in a), statistics.median(x[0] for x in b)
    ca, cb = statistics.median(x[1] for x in a), statistics.median(x[1] for x in b)
    print("     %-9s %9.3f %9.3f %6.2f %7.3f | %9.3f %9.3f %6.2f" % (nivel, wa, wb, wa / wb, wa / 10.0, ca, cb, ca / cb),
          flush=True)
    print("               output: %s" % salidas[nivel].splitlines()[1][:100], flush=True)
# Wall-time ratios compare like with like only on a quiet machine (BENCH_RAZONES=1: print them plainly).
if cargas:
    print("     load while measured: %.1f–%.1f on %d cores" % (min(cargas), max(cargas), os.cpu_count()))
    if max(cargas) > os.cpu_count() / 2 and os.environ.get("BENCH_RAZONES") != "1":
        print("     the wall-time ratios above are not comparable: the load was above half the cores")

def sin_simbolos(f):
    with tempfile.NamedTemporaryFile() as t:
        subprocess.run(["strip", "-o", t.name, f], check=True)
        return os.path.getsize(t.name)
archivos = ["skiro-nusta"] + libs + ["libggml-cpu-%s.so" % v for v in niveles]
tam = {f: sin_simbolos(os.path.join(build, f)) for f in archivos}
print("  stripped sizes: " + ", ".join("%s %s" % (f, format(tam[f], ",")) for f in archivos))
print("  program, libraries and modules together: %s bytes" % format(sum(tam.values()), ","))
print("  machine load (1 min): %.1f on %d cores" % (os.getloadavg()[0], os.cpu_count()))
PY
cd "$build/tests/voz" && ./bench_voz
