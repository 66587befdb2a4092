#!/usr/bin/env bash
# Every operating-system call lives in the platform layer: no source outside
# src/plataforma/linux/ includes a POSIX, GTK, GLib, libsecret or libnotify header.
set -euo pipefail
raiz="$1"
cd "$raiz"
patron='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|fcntl|pthread|spawn|signal|dirent|poll|termios|dlfcn|sys/[a-z_]+|gtk/[^>]*|gdk/[^>]*|glib[^>]*|gio/[^>]*|webkit2/[^>]*|libsoup/[^>]*|libsecret/[^>]*|libnotify/[^>]*)\.h>'
if hallados=$(grep -rnE "$patron" src configuracion --include='*.cpp' --include='*.hpp' | grep -v '^src/plataforma/linux/'); then
  echo "Platform headers outside src/plataforma/linux/:"
  echo "$hallados"
  exit 1
fi
echo "cabeceras: ninguna cabecera del sistema fuera de src/plataforma/linux/"
