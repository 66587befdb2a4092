#!/usr/bin/env bash
# Messaging end to end: the stand-in backend, the built page and Debian's Chromium.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../web"
exec node --test --test-concurrency=1 --test-timeout=180000 e2e/mensajeria.test.mjs
