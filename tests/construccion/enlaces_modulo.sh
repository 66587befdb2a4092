#!/usr/bin/env bash
# The link line of one program of the build holds none of the named libraries.
#   enlaces_modulo.sh <build.ninja> <program> <library>...
set -euo pipefail
ninja_archivo="$1" programa="$2"
shift 2
linea=$(awk -v p="build $programa" 'index($0, p) == 1 && substr($0, length(p) + 1, 1) ~ /[ :|]/ {f = 1}
                                     f && /^  LINK_LIBRARIES = / {print; exit}' "$ninja_archivo")
if [[ -z "$linea" ]]; then
  echo "no link line for $programa in $ninja_archivo"
  exit 1
fi
fallos=0
for lib in "$@"; do
  if grep -q -- "$lib" <<<"$linea"; then
    echo "FALLA: $programa links $lib"
    fallos=$((fallos + 1))
  fi
done
echo "enlaces de $programa: $fallos fallos"
((fallos == 0))
