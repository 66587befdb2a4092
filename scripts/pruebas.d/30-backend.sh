#!/usr/bin/env bash
# Contract, hostile-request and soak suites of backend-local (each file starts its own PostgreSQL).
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$raiz/backend-local"
if [[ ! -d node_modules/pg || ! -d node_modules/@supabase/supabase-js ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
if [[ $(id -u) -eq 0 ]] && ! id -u postgres >/dev/null 2>&1; then
  echo "There is no postgres account (apt-get install postgresql)" >&2
  exit 1
fi
exec node --test --test-concurrency=2 pruebas/
