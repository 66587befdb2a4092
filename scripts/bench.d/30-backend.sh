#!/usr/bin/env bash
# Latency medians of the local stand-in (message page, insert, realtime delivery), and the soak with
# and without the access rules.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$raiz/backend-local"
[[ -d node_modules/pg ]] || npm ci --no-audit --no-fund --loglevel=error
node bench/medir.js
exec node bench/soak.js
