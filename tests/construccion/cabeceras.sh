#!/usr/bin/env bash
# Every platform fact lives in the platform layer: no source outside a system's folder under
# src/plataforma/ (linux/, and a sibling for any other system) includes a system header —
# POSIX and Linux, their desktop libraries (GTK, GLib, libsecret, libnotify, libcurl…), or
# Windows — nor names a Unix path ("/usr/bin/…") or a system's library file name ("….so").
# With a folder and a file name as arguments it checks that file alone (the check's own test).
set -euo pipefail
raiz="$1"
cd "$raiz"
posix='unistd|fcntl|pthread|spawn|signal|dirent|poll|termios|dlfcn|pwd|grp|sched|semaphore|netdb|libgen|glob|fnmatch|wordexp|syslog|utime|sys/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+|linux/[a-z_]+'
escritorio='gtk/[^>]*|gdk/[^>]*|gdk-pixbuf/[^>]*|glib[^>]*|gio/[^>]*|gobject/[^>]*|webkit2/[^>]*|libsoup/[^>]*|libsecret/[^>]*|libnotify/[^>]*|curl/[^>]*|dbus/[^>]*'
windows='windows|win[a-z0-9_]*|ws2[a-z0-9_]*|shlobj[a-z_]*|shobjidl[a-z_]*|shellapi|shlwapi|wincred|wincrypt|bcrypt|ncrypt|objbase|combaseapi|ole2|oleauto|knownfolders|webview2[a-z_]*|wrl[^>]*|tlhelp32|psapi|dbghelp|ntstatus|winternl|userenv|dwmapi|commctrl|propvarutil|io|direct|process'
# Case does not matter to Windows' file names (<Windows.h>, <WebView2.h>); C++/WinRT and WRL
# headers come without ".h".
cabecera="^[[:space:]]*#[[:space:]]*include[[:space:]]*<((${posix}|${escritorio}|${windows})\.h|(winrt|wrl)/[^>]*)>"
ruta_unix='"/(usr|bin|sbin|etc|proc|dev|sys|run|var|tmp|opt|lib|lib64|home)/'
biblioteca='\.(so|dll|dylib)(\.[0-9]+)*"'
if [[ $# -ge 2 ]]; then
  fuentes=("$2")
else
  # Build tools (tools/) run on the build machine, not in the program.
  mapfile -t fuentes < <(find src configuracion -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' |
    grep -vE '^src/plataforma/[^/]+/' | sort)
fi
fallo=0
if hallados=$(grep -niHE "$cabecera" "${fuentes[@]}"); then
  echo "System headers outside the platform layer (src/plataforma/<system>/):"
  echo "$hallados"
  fallo=1
fi
# Code only: a comment may speak of a path.
if hallados=$(grep -nHE "$ruta_unix|$biblioteca" "${fuentes[@]}" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//'); then
  echo "System paths or library file names outside the platform layer:"
  echo "$hallados"
  fallo=1
fi
[[ $fallo -eq 0 ]] || exit 1
echo "cabeceras: ningún dato del sistema fuera de src/plataforma/<sistema>/"
