#!/usr/bin/env bash
# Installs what the build and the tests need and is missing: Debian packages, then the npm trees.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

paquetes=(
  build-essential cmake pkg-config ninja-build
  libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev libnotify-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev nlohmann-json3-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils dbus dbus-x11 gnome-keyring libsecret-tools minisign
  python3-dbusmock python3-gi notification-daemon webkit2gtk-driver xdg-utils imagemagick xdotool
  postgresql chromium openssl ca-certificates nodejs npm
  qemu-user
)

faltan=()
for p in "${paquetes[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    faltan+=("$p")
  fi
done
# Node may come from elsewhere than Debian; only ask apt for it when there is none at all.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${faltan[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done
  faltan=("${tmp[@]+"${tmp[@]}"}")
fi

if ((${#faltan[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Faltan paquetes de Debian: ${faltan[*]}" >&2
    echo "Instalalos como root: apt-get install -y ${faltan[*]}" >&2
    exit 1
  fi
  echo "Instalando: ${faltan[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${faltan[@]}" >/dev/null
fi

# npm trees with a lock file: install only when the lock changed since the last install.
for dir in web backend-local third_party/whisper; do
  d="$raiz/$dir"
  [[ -f $d/package-lock.json ]] || continue
  sello="$d/node_modules/.sello-lock"
  if [[ -f $sello ]] && cmp -s "$d/package-lock.json" "$sello"; then continue; fi
  echo "npm ci en $dir"
  (cd "$d" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$d/package-lock.json" "$sello"
done
