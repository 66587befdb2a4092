#!/usr/bin/env bash
# The updater's signature check on a 64 MiB installer, beside minisign -V on the same file.
set -euo pipefail
build="$1"
cmake --build "$build" --target bench_firma >/dev/null
"$build/tests/linux/plugins/bench_firma"
