#!/usr/bin/env bash
# The include check of the modules stops an include that points up and lets one that
# points down pass, on a two-module map made here.
set -euo pipefail
raiz="$1"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/src/abajo" "$t/src/arriba"
printf '#include "abajo/a.hpp"\n#include <vector>\n#include "perfil.hpp"\n' >"$t/src/arriba/b.cpp"
printf '#pragma once\n' >"$t/src/abajo/a.hpp"
mapa() {
  cat >"$t/mapa.cmake" <<FIN
set(SKIRO_MODULOS abajo arriba)
set(SKIRO_ARCHIVOS_abajo "$t/src/abajo/a.hpp")
set(SKIRO_ALCANCE_abajo abajo)
set(SKIRO_ARCHIVOS_arriba "$t/src/arriba/b.cpp")
set(SKIRO_ALCANCE_arriba "arriba;abajo")
FIN
}
mapa
cmake -DMAPA="$t/mapa.cmake" -P "$raiz/cmake/inclusiones.cmake" >/dev/null
printf '#pragma once\n  #  include "arriba/b.hpp"\n' >"$t/src/abajo/a.hpp"
if salida=$(cmake -DMAPA="$t/mapa.cmake" -P "$raiz/cmake/inclusiones.cmake" 2>&1); then
  echo "FALLA: an include from abajo up to arriba passed"
  exit 1
fi
grep -q 'a.hpp: #  include "arriba/b.hpp" (module abajo reaches only: abajo)' <<<"$salida" || {
  echo "FALLA: the report does not name the file and the include:"
  echo "$salida"
  exit 1
}
echo "modulos: the check stops an include that points up"
