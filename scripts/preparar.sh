#!/usr/bin/env bash
# Installs what is missing: Debian packages, then the npm trees.
#   scripts/preparar.sh run   what building and running the program needs
#   scripts/preparar.sh test  that, and what the test suites and benchmarks need
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
para="${1:-test}"

paquetes=(
  build-essential cmake pkg-config ninja-build
  libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev libnotify-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev nlohmann-json3-dev libbrotli-dev
  postgresql openssl ca-certificates nodejs npm xdg-utils
  fonts-noto-color-emoji fonts-noto-cjk
)
if [[ $para == test ]]; then
  paquetes+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils dbus dbus-x11 gnome-keyring libsecret-tools minisign
    python3-dbusmock python3-gi notification-daemon webkit2gtk-driver imagemagick xdotool chromium
    qemu-user
    clang-format clang-tidy-16
  )
fi

# This runs before every `make run`: the package check is skipped while nothing was installed
# or removed since it last passed (dpkg's status file is older than its stamp).
sello_paquetes="$raiz/build-sellos/paquetes-$para"
if [[ -f $sello_paquetes && $sello_paquetes -nt /var/lib/dpkg/status && $sello_paquetes -nt ${BASH_SOURCE[0]} ]]; then
  paquetes=()
fi
instalados="$( ((${#paquetes[@]})) && dpkg-query -W -f='${Package} ${Status}\n' "${paquetes[@]}" 2>/dev/null | awk '/ install ok installed$/ {print $1}' || true)"
faltan=()
for p in "${paquetes[@]}"; do
  grep -qxF "$p" <<<"$instalados" || faltan+=("$p")
done
# Node may come from elsewhere than Debian; only ask apt for it when there is none at all.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${faltan[@]+"${faltan[@]}"}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done
  faltan=("${tmp[@]+"${tmp[@]}"}")
fi

if ((${#faltan[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing Debian packages: ${faltan[*]}" >&2
    echo "Install them as root: sudo apt-get install -y ${faltan[*]}" >&2
    exit 1
  fi
  echo "Installing: ${faltan[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${faltan[@]}" >/dev/null
fi
if ((${#paquetes[@]})); then mkdir -p "${sello_paquetes%/*}" && touch "$sello_paquetes"; fi

# npm trees with a lock file: install only when the lock changed since the last install.
for dir in web backend-local third_party/whisper; do
  d="$raiz/$dir"
  [[ -f $d/package-lock.json ]] || continue
  sello="$d/node_modules/.sello-lock"
  if [[ -f $sello ]] && cmp -s "$d/package-lock.json" "$sello"; then continue; fi
  echo "npm ci in $dir"
  (cd "$d" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$d/package-lock.json" "$sello"
done
