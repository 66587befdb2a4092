#!/usr/bin/env bash
# Every platform fact lives in a system's folder (src/plataforma/<system>/, tests/<system>/):
# any other source includes only the standard library, the project's own headers and the
# named portable libraries, and names no system path, program or library file (cabeceras.py).
# With a folder and file names as arguments it checks those files alone (the check's own test).
set -euo pipefail
exec python3 "$(dirname "${BASH_SOURCE[0]}")/cabeceras.py" "$@"
