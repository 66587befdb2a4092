#!/usr/bin/env bash
# The ordinary build (CMake's defaults, what make run starts) is no test build: configured
# with nothing but the profile, it defines no SKIRO_PRUEBAS, embeds no fixture pages and
# adds no test suites.
set -euo pipefail
fuente="$1"
carpeta="$2"
rm -rf "$carpeta"
cmake -S "$fuente" -B "$carpeta" -G Ninja >/dev/null
fallos=0
falla() { echo "FALLA: $*"; fallos=$((fallos + 1)); }
grep -q '^SKIRO_PRUEBAS:BOOL=OFF$' "$carpeta/CMakeCache.txt" || falla "SKIRO_PRUEBAS is not OFF by default"
grep -q 'SKIRO_PRUEBAS' "$carpeta/compile_commands.json" && falla "a source is compiled with SKIRO_PRUEBAS"
grep -q -- '--extra /prueba=' "$carpeta/build.ninja" && falla "the fixture pages are embedded"
grep -qs "subdirs(\"tests/" "$carpeta/CTestTestfile.cmake" && falla "the test suites are part of it"
rm -rf "$carpeta"
echo "construccion ordinaria: $fallos fallos"
((fallos == 0))
