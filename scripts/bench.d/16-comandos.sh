#!/usr/bin/env bash
# The command table's dispatch alone (name match, argument reading, reply), beside the IPC round
# trip of 15-ipc.sh: what of a call's time the table itself takes.
set -euo pipefail
build="$1"
cmake --build "$build" --target bench_comandos >/dev/null 2>&1 || { echo "bench_comandos not built (SKIRO_PRUEBAS=OFF?)"; exit 0; }
"$build/tests/app/bench_comandos"
echo "machine load (1 min): $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
