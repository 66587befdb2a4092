#!/usr/bin/env bash
# Chat list at scale: sign-in with 50, 500 and 2,000 chats side by side (time to the painted
# list, the share after the backend's answers), requests per sign-in and per idle minute.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../web"
exec node bench/lista.mjs
