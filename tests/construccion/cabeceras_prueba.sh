#!/usr/bin/env bash
# The platform check itself: each line below, planted in a portable file, must be refused (a
# Linux header, a Windows header, a Unix path, a library file name); the portable ones pass.
set -euo pipefail
comprobar="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fallos=0
probar() {  # probar <expected: rechaza|acepta> <line>
  printf '%s\n' "$2" > "$tmp/f.cpp"
  if bash "$comprobar" "$tmp" f.cpp >/dev/null; then r=acepta; else r=rechaza; fi
  if [[ $r != "$1" ]]; then
    echo "expected '$2' to be $1d, it was ${r}d"
    fallos=1
  fi
}
rechazadas=(
  # Linux and POSIX, and the Linux desktop's libraries
  '#include <unistd.h>' '#include <sys/stat.h>' '#include <pthread.h>' '#include <spawn.h>'
  '#  include <glib.h>' '#include <glib-object.h>' '#include <gio/gio.h>' '#include <gtk/gtk.h>'
  '#include <webkit2/webkit2.h>' '#include <libsecret/secret.h>' '#include <libnotify/notify.h>'
  '#include <curl/curl.h>' '#include <linux/close_range.h>' '#include <netinet/in.h>' '#include <dlfcn.h>'
  # Windows, in any case
  '#include <windows.h>' '#include <Windows.h>' '#include <wincred.h>' '#include <ShlObj.h>'
  '#include <WebView2.h>' '#include <wrl/client.h>' '#include <winrt/Windows.Foundation.h>' '#include <io.h>'
  '#include <winsock2.h>' '#include <bcrypt.h>'
  # Unix paths and library file names in code
  'const char* p = "/usr/bin/xdg-open";' 'auto d = std::string("/proc/self/exe");'
  'carpeta / "libggml-cpu-x64.so"' 'carpeta / "ggml.dll"' 'x = "libsecret-1.so.0";'
)
for linea in "${rechazadas[@]}"; do
  probar rechaza "$linea"
done
for linea in '#include <string.h>' '#include <openssl/evp.h>' '#include <brotli/decode.h>' '#include <filesystem>' \
  '#include "plataforma/sistema.hpp"' '// #include <unistd.h> in a comment' '// opened with /usr/bin/xdg-open' \
  'const char* u = "https://x.example/usr/bin";' 'auto r = carpeta / "modelo.bin";' '#include "window.hpp"'; do
  probar acepta "$linea"
done
exit $fallos
