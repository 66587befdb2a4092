#!/usr/bin/env bash
# Every operating-system call lives in the platform layer: no source outside
# src/plataforma/linux/ includes a POSIX, GTK, GLib, libsecret, libnotify or libcurl header.
# With a file name as second argument it checks that file alone (the check's own test).
set -euo pipefail
raiz="$1"
cd "$raiz"
posix='unistd|fcntl|pthread|spawn|signal|dirent|poll|termios|dlfcn|pwd|grp|sched|semaphore|netdb|libgen|glob|fnmatch|wordexp|syslog|utime|sys/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+|linux/[a-z_]+'
sistema='gtk/[^>]*|gdk/[^>]*|gdk-pixbuf/[^>]*|glib[^>]*|gio/[^>]*|gobject/[^>]*|webkit2/[^>]*|libsoup/[^>]*|libsecret/[^>]*|libnotify/[^>]*|curl/[^>]*'
patron="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${posix}|${sistema})\.h>"
if [[ $# -ge 2 ]]; then
  fuentes=("$2")
else
  # Build tools (tools/) run on the build machine, not in the program.
  mapfile -t fuentes < <(find src configuracion -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' |
    grep -v '^src/plataforma/linux/' | sort)
fi
if hallados=$(grep -nHE "$patron" "${fuentes[@]}"); then
  echo "Platform headers outside src/plataforma/linux/:"
  echo "$hallados"
  exit 1
fi
echo "cabeceras: ninguna cabecera del sistema fuera de src/plataforma/linux/"
