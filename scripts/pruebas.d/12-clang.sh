#!/usr/bin/env bash
# The C++ of the project itself (not third_party): its format (clang-format, .clang-format) and
# clang-tidy's fault checks (.clang-tidy) over the program's translation units, with the build
# folder's compile commands. Reformat with:
#   git ls-files '*.cpp' '*.hpp' ':!:third_party/**' | xargs clang-format -i
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
cd "$raiz"

mapfile -t fuentes < <(git ls-files '*.cpp' '*.hpp' ':!:third_party/**')
clang-format --dry-run --Werror "${fuentes[@]}"
echo "clang-format: ${#fuentes[@]} files as formatted"

# clang 16 parses g++ 12's C++23 library, but libstdc++ 12 offers <expected> only above a
# concepts level that clang reports lower than it implements.
mapfile -t unidades < <(git ls-files 'src/*.cpp' 'configuracion/*.cpp' 'tools/*.cpp')
printf '%s\n' "${unidades[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy-16 -p "$build" --quiet --extra-arg=-std=c++2b \
    --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L 2> >(grep -v ' warnings\? generated\.$' >&2)
echo "clang-tidy: ${#unidades[@]} translation units without findings"
