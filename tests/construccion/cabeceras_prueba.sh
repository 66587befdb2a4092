#!/usr/bin/env bash
# The header check itself: each system header below must be refused, the portable ones let pass.
set -euo pipefail
comprobar="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fallos=0
probar() {  # probar <expected: rechaza|acepta> <include line>
  printf '%s\n' "$2" > "$tmp/f.cpp"
  if bash "$comprobar" "$tmp" f.cpp >/dev/null; then r=acepta; else r=rechaza; fi
  if [[ $r != "$1" ]]; then
    echo "expected '$2' to be $1d, it was ${r}d"
    fallos=1
  fi
}
for linea in '#include <unistd.h>' '#include <sys/stat.h>' '#include <pthread.h>' '#include <spawn.h>' \
  '#  include <glib.h>' '#include <glib-object.h>' '#include <gio/gio.h>' '#include <gtk/gtk.h>' \
  '#include <webkit2/webkit2.h>' '#include <libsecret/secret.h>' '#include <libnotify/notify.h>' \
  '#include <curl/curl.h>' '#include <linux/close_range.h>' '#include <netinet/in.h>' '#include <dlfcn.h>'; do
  probar rechaza "$linea"
done
for linea in '#include <string.h>' '#include <openssl/evp.h>' '#include <brotli/decode.h>' '#include <filesystem>' \
  '#include "plataforma/sistema.hpp"' '// #include <unistd.h> in a comment'; do
  probar acepta "$linea"
done
exit $fallos
