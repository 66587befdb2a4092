#!/usr/bin/env bash
# src/plataforma/ holds interfaces only: headers that declare what a system must give, while
# every implementation lives in a system's own folder (linux/, and a Windows one beside it).
# Refused: any file there that is not a header, any folder that is not a system's, and any
# function body in a header (a constructor's included). Comments are not looked at.
set -euo pipefail
raiz="$1"
cd "$raiz/src/plataforma"
fallos=""
for f in *; do
  if [[ -d $f ]]; then
    [[ $f =~ ^(linux|windows|macos)$ ]] || fallos+="  src/plataforma/$f/: not a system's folder"$'\n'
  elif [[ $f != *.hpp ]]; then
    fallos+="  src/plataforma/$f: not a header (implementations go in a system's folder)"$'\n'
  fi
done
# A closing parenthesis, then qualifiers, a trailing return type or a constructor's member
# list, then an opening brace: a function with a body.
cuerpo='\)[[:space:]]*((const|noexcept|override|final|&&?)[[:space:]]*)*(->[^;{]*)?\{|\)[[:space:]]*:[^;]*\{'
shopt -s nullglob
for f in *.hpp; do
  if hallados=$(sed -e 's#//.*##' "$f" | grep -nE "$cuerpo"); then
    while IFS= read -r l; do fallos+="  src/plataforma/$f:$l"$'\n'; done <<<"$hallados"
  fi
done
if [[ -n $fallos ]]; then
  echo "src/plataforma/ must hold interfaces only:"
  printf '%s' "$fallos"
  exit 1
fi
echo "interfaces: src/plataforma/ solo declara; cada implementación está en la carpeta de un sistema"
