#!/usr/bin/env bash
# ESLint over the page (with React's hooks rules and its import boundaries) and the stand-in,
# then the boundaries rule on planted files (web/eslint/casos-fronteras.mjs).
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
(cd "$raiz/web" && npx --no-install eslint --max-warnings 0 .)
(cd "$raiz/backend-local" && npx --no-install eslint --max-warnings 0 .)
(cd "$raiz/web" && node eslint/casos-fronteras.mjs)
