#!/usr/bin/env bash
# Brings the program of an ordinary build folder up to date: scripts/construir.sh <folder> <jobs>.
# When nothing it is made from has changed since the last build that passed, it returns at once:
# ninja alone spends the better part of a second re-reading the source globs, and `make run`
# should open its window without that wait.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
jobs="$2"
sello="$build/.construido"
cambiado() {
  [[ -f $sello && -x $build/skiro-nusta ]] || return 0
  [[ /var/lib/dpkg/status -nt $sello ]] && return 0
  # Anything newer than the stamp, outside build folders, npm trees (their lock files count),
  # the repository's own data, the documentation and the stand-in (not part of the program).
  [[ -n $(cd "$raiz" && find . \( -path './build*' -o -name node_modules -o -path ./.git -o -path ./docs \
    -o -path ./backend-local \) -prune -o -newer "$sello" -print -quit) ]]
}
cambiado || exit 0
# The stamp is taken before the build, so a file saved while it runs counts as changed next time.
nuevo="$(mktemp "$build/.construido.XXXXXX")"
if ninja -C "$build" -j "$jobs" skiro-nusta; then
  mv "$nuevo" "$sello"
else
  rm -f "$nuevo"
  exit 1
fi
