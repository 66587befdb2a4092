#!/usr/bin/env bash
# Encrypted cache: save and load of 15 MiB and 200 KiB against the AES-GCM work alone.
# The folder lives in the build tree so the saves hit a real disk (fsync included).
set -euo pipefail
build="$1"
exe="$build/tests/linux/llavero/bench_llavero"
[[ -x $exe ]] || { echo "bench_llavero not built (SKIRO_PRUEBAS=OFF?)"; exit 0; }
"$exe" "$build"
