#!/usr/bin/env bash
# Messaging: list of 500 chats, a chat of 5,000 messages, an idle client's outbox tick.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../web"
exec node bench/mensajeria.mjs
