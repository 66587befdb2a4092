#!/usr/bin/env bash
# Front-end end-to-end suites: the built page in Debian's Chromium (playwright-core) against the
# local stand-in backend, with a fake shell bridge where the desktop is needed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../web"
exec node e2e/correr.mjs
