#!/usr/bin/env bash
# WhatsApp bridge: a linked chat of 5,000 messages, half bridged, beside the same chat without.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../web"
exec node bench/whatsapp.mjs
