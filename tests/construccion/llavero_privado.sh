#!/usr/bin/env bash
# The graphical test environment keeps its keyring in a folder of its own: a secret stored inside
# it is found there, and nothing lands in the keyrings folder of the user who runs the tests.
set -euo pipefail
entorno="$1"
casa="$(mktemp -d)"
trap 'rm -rf "$casa"' EXIT
mkdir -p "$casa/datos"
env -u SKIRO_ENTORNO_LISTO -u DBUS_SESSION_BUS_ADDRESS HOME="$casa" XDG_DATA_HOME="$casa/datos" \
  bash "$entorno" bash -c '
    printf secreto | secret-tool store --label=prueba skiro-entorno prueba
    [[ $(secret-tool lookup skiro-entorno prueba) == secreto ]]' ||
  { echo "the secret stored inside the environment was not found there" >&2; exit 1; }
for d in "$casa/datos/keyrings" "$casa/.local/share/keyrings"; do
  if [[ -e $d ]]; then
    echo "the environment wrote the user's keyrings folder: $d" >&2
    ls -la "$d" >&2
    exit 1
  fi
done
echo ok
