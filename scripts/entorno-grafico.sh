#!/usr/bin/env bash
# Runs a command under its own X server and a private D-Bus session with an unlocked
# keyring, so GUI and credential-store tests never touch the user's desktop or secrets.
# SKIRO_PANTALLA: the screen's size (1600x1000), wider for two windows side by side.
set -euo pipefail
if [[ ${SKIRO_ENTORNO_LISTO:-} != 1 ]]; then
  export SKIRO_ENTORNO_LISTO=1
  exec xvfb-run -a -s "-screen 0 ${SKIRO_PANTALLA:-1600x1000}x24" dbus-run-session -- "$0" "$@"
fi
# The keyring daemon keeps its files under XDG_DATA_HOME: a folder of this run's own, not the
# user's keyrings (nor another run's, which would rewrite the same file meanwhile).
llavero="$(mktemp -d "${TMPDIR:-/tmp}/skiro-llavero.XXXXXX")"
trap 'rm -rf "$llavero"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
printf '\n' | XDG_DATA_HOME="$llavero" gnome-keyring-daemon --unlock --components=secrets >/dev/null
export GGML_NO_BACKTRACE=1 NO_AT_BRIDGE=1
"$@"
