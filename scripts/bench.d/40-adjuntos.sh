#!/usr/bin/env bash
# Attachments and voice notes: re-encoding 12-megapixel images, the WAV of a 20-minute note.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../web"
exec node --expose-gc bench/adjuntos.mjs
