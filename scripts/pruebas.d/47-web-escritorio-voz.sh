#!/usr/bin/env bash
# The built program under Xvfb: a voice note from WebKit's mock microphone, the model downloaded
# after consent from a loopback HTTPS server, the note's text made by whisper.cpp and stored.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
cd "$raiz/web"
SKIRO_BUILD="$build" exec bash "$raiz/scripts/entorno-grafico.sh" node --test --test-timeout=600000 e2e/escritorio-voz.mjs
