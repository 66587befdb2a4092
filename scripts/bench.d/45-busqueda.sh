#!/usr/bin/env bash
# Message search: 5,000 messages over 60 chats, submit to hits drawn, beside one plain query.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../web"
exec node bench/busqueda.mjs
