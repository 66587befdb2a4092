#!/usr/bin/env bash
# Speech: real-time factor of a 10-second note (1/2/4 threads) and the model check.
set -euo pipefail
cmake --build "$1" --target bench_voz >/dev/null
cd "$1/tests/voz" && ./bench_voz
