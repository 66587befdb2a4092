#!/usr/bin/env bash
# Signs one release installer for the updater and prints the manifest entry for its platform.
#
#   tools/firmar_actualizacion.sh VERSION PLATAFORMA INSTALADOR CLAVE_SECRETA URL
#
# The signature's trusted comment names the program, the version and the platform the
# manifest announces ("skiro-nusta 1.2.0 linux-x86_64"); the updater refuses a signature
# whose comment names anything else, so an old installer cannot be announced as new and
# one platform's installer cannot stand in for another's. minisign asks for the key's
# password unless the key has none.
set -euo pipefail
if (($# != 5)); then
  echo "uso: $0 VERSION PLATAFORMA INSTALADOR CLAVE_SECRETA URL" >&2
  exit 2
fi
version="$1" plataforma="$2" instalador="$3" clave="$4" url="$5"
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]*)?$ ]]; then
  echo "versión no válida: $version" >&2
  exit 2
fi
if ! [[ $plataforma =~ ^[a-z0-9_]+-[a-z0-9_]+$ ]]; then
  echo "plataforma no válida: $plataforma" >&2
  exit 2
fi
if [[ $url != https://* ]]; then
  echo "la URL del instalador debe ser https: $url" >&2
  exit 2
fi
firma="$instalador.minisig"
minisign -S -s "$clave" -m "$instalador" -x "$firma" -t "skiro-nusta $version $plataforma" >&2
python3 - "$plataforma" "$url" "$firma" <<'PY'
import base64, json, sys
plataforma, url, firma = sys.argv[1:]
with open(firma, "rb") as f:
    print(json.dumps({plataforma: {"url": url, "signature": base64.b64encode(f.read()).decode()}}))
PY
