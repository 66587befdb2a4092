#!/usr/bin/env bash
# Front-end unit tests (Vitest + jsdom).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../web"
exec npx --no-install vitest run
