#!/usr/bin/env bash
# ESLint over the page (with React's hooks rules and the page's own rules) and the stand-in,
# then the page's rules on planted files and the type check on planted changes
# (web/eslint/casos-reglas.mjs), the page's JSDoc types where a file asks for them, and the
# JavaScript formatting of the page and the stand-in (Prettier, .prettierrc.json at the top: a
# file it would change fails).
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# a stand-in tree installed before its lock named Prettier is brought up to the lock first
if [[ ! -x $raiz/backend-local/node_modules/.bin/prettier ]]; then
  (cd "$raiz/backend-local" && npm ci --no-audit --no-fund --loglevel=error)
fi
(cd "$raiz/web" && npx --no-install eslint --max-warnings 0 .)
(cd "$raiz/backend-local" && npx --no-install eslint --max-warnings 0 .)
(cd "$raiz/web" && node eslint/casos-reglas.mjs)
# The JSDoc types of the files marked // @ts-check (web/jsconfig.json, as an editor reads them).
(cd "$raiz/web" && npx --no-install tsc -p jsconfig.json)
# The page's and the stand-in's JavaScript as Prettier writes it.
(cd "$raiz/web" && npx --no-install prettier --check --log-level warn '**/*.{js,jsx,mjs}')
(cd "$raiz/backend-local" && npx --no-install prettier --check --log-level warn '**/*.{js,mjs}')
