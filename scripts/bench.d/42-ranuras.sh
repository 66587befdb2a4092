#!/usr/bin/env bash
# Features' cost: the 500-chat list and the 5,000-message chat with no feature and with the
# test feature in every slot, side by side; ratio of the medians.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../web"
exec node bench/ranuras.mjs
