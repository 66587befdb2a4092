#!/usr/bin/env bash
# The platform check itself, on a small tree of its own: each line below, planted in a portable
# file of the program (src/modulo/f.cpp) and of the tests (tests/modulo/f_test.cpp), must be
# refused; the portable ones pass; in a system's own folder everything passes.
set -euo pipefail
comprobar="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/modulo" "$tmp/src/plataforma/linux" "$tmp/src/plataforma/windows" "$tmp/tests/modulo" \
  "$tmp/tests/linux/modulo" "$tmp/tests/comun" "$tmp/configuracion"
: >"$tmp/src/plataforma/sistema.hpp"
: >"$tmp/src/plataforma/linux/descriptor.hpp"
: >"$tmp/src/plataforma/windows/manejador.hpp"
: >"$tmp/src/modulo/vecino.hpp"
: >"$tmp/tests/modulo/vecino.hpp"
: >"$tmp/configuracion/configuracion.hpp"
: >"$tmp/tests/comun/carpeta_temporal.hpp"
: >"$tmp/tests/linux/modulo/ayuda.hpp"
# A header the build writes, named by a CMake file as generado/<name>.
printf 'file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generado/perfil.hpp" CONTENT "")\n' >"$tmp/CMakeLists.txt"
# Each case is planted in a file of its own and the check runs once over all of them; a case
# is refused when the check names its file.
casos=()
n=0
plantar() {  # plantar <expected: rechaza|acepta> <folder> <suffix> <line>
  n=$((n + 1))
  local f="$2/c$n$3"
  printf '%s\n' "$4" >"$tmp/$f"
  casos+=("$1|$f|$4")
}
rechazadas=(
  # Linux and POSIX, and the Linux desktop's libraries
  '#include <unistd.h>' '#include <sys/stat.h>' '#include <pthread.h>' '#include <spawn.h>'
  '#  include <glib.h>' '#include <glib-object.h>' '#include <gio/gio.h>' '#include <gtk/gtk.h>'
  '#include <webkit2/webkit2.h>' '#include <libsecret/secret.h>' '#include <libnotify/notify.h>'
  '#include <curl/curl.h>' '#include <linux/close_range.h>' '#include <netinet/in.h>' '#include <dlfcn.h>'
  '#include <X11/Xlib.h>' '#include <X11/extensions/XTest.h>' '#include <execinfo.h>' '#include <malloc.h>'
  '#include <alloca.h>' '#include <features.h>' '#include <bits/types.h>' '#include <asm/unistd.h>'
  '#include <systemd/sd-daemon.h>' '#include <wayland-client.h>' '#include <xcb/xcb.h>' '#include <ext/stdio_filebuf.h>'
  '#include <cxxabi.h>' '#include <sys/syscall.h>' '#include <link.h>' '#include <elf.h>'
  # Windows, in any case
  '#include <windows.h>' '#include <Windows.h>' '#include <wincred.h>' '#include <ShlObj.h>'
  '#include <WebView2.h>' '#include <wrl/client.h>' '#include <winrt/Windows.Foundation.h>' '#include <io.h>'
  '#include <winsock2.h>' '#include <bcrypt.h>' '#include <ShellScalingApi.h>' '#include <d3d11.h>'
  '#include <dxgi.h>' '#include <mmdeviceapi.h>' '#include <winhttp.h>' '#include <VersionHelpers.h>'
  '#include <appmodel.h>' '#include <comdef.h>' '#include <atlbase.h>' '#include <tchar.h>' '#include <conio.h>'
  '#include <intrin.h>'
  # Apple's
  '#include <mach/mach.h>' '#include <CoreFoundation/CoreFoundation.h>' '#include <objc/runtime.h>'
  '#import <Cocoa/Cocoa.h>'
  # Quoted system headers, a header of a system's own folder, a computed include, a probe
  '#include "unistd.h"' '#include "windows.h"' '#include "gtk/gtk.h"' '#include "X11/Xlib.h"'
  '#include "plataforma/linux/descriptor.hpp"' '#include "../plataforma/windows/manejador.hpp"'
  '#include "tests/linux/modulo/ayuda.hpp"' '#include CABECERA_DEL_SISTEMA'
  '#if __has_include(<unistd.h>)' '#include_next <stdio.h>'
  # Unix paths, also in raw strings, after other text and in wide or UTF-8 literals
  'const char* p = "/usr/bin/xdg-open";' 'auto d = std::string("/proc/self/exe");'
  'auto r = R"(/usr/share/applications)";' 'auto r = R"x(/etc/os-release)x";' 'auto r = u8R"(/dev/null)";'
  'auto o = "sh -c /usr/bin/true";' 'auto e = "PATH=/usr/bin:/bin";' 'auto w = L"/tmp/x";' 'auto h = "/home";'
  'auto m = "/Library/Application Support/x";' 'auto v = "/Users/x";'
  # Library and program file names
  'carpeta / "libggml-cpu-x64.so"' 'carpeta / "ggml.dll"' 'x = "libsecret-1.so.0";' 'x = nombre + ".so";'
  'x = "libX11.dylib";' 'auto c = "rundll32.exe url.dll,FileProtocolHandler";' 'auto c = "explorer.exe";'
  'auto c = "cmd.exe /c start";' 'auto c = "powershell.exe";' 'auto c = "instalar.msi";' 'auto c = "x.ps1";'
  'auto c = R"(rundll32.exe)";' 'auto c = "AppKit.framework/AppKit";'
  # Windows paths, environment references and registry keys
  'auto p = "C:\\Program Files\\Skiro";' 'auto p = "c:/Windows/System32";' 'auto p = R"(C:\Users\x)";'
  'auto p = "\\\\servidor\\carpeta";' 'auto p = "%LOCALAPPDATA%\\Skiro";' 'auto k = "HKEY_CURRENT_USER\\Software";'
  'auto k = "HKCU\\Software\\Classes";'
)
aceptadas=(
  '#include <string.h>' '#include <cstring>' '#include <filesystem>' '#include <csignal>' '#include <expected>'
  '#include <openssl/evp.h>' '#include <brotli/decode.h>' '#include <nlohmann/json.hpp>' '#include <sodium.h>'
  '#include <whisper.h>' '#include <ggml-backend.h>'
  '#include "plataforma/sistema.hpp"' '#include "vecino.hpp"' '#include "configuracion/configuracion.hpp"'
  '#include "tests/comun/carpeta_temporal.hpp"' '#include "perfil.hpp"'
  '// #include <unistd.h> in a comment' '/* #include <windows.h> */' '// opened with /usr/bin/xdg-open'
  'int x = 1;  // opened with /usr/bin/xdg-open' 'const char* u = "https://x.example/usr/bin";'
  'auto r = carpeta / "modelo.bin";' 'auto u = "https://descargas.example/setup.exe";' 'auto r = "/instalador.msi";'
  'auto a = "--skiro-nusta-prueba=carpeta/a";' 'auto t = "tolvek://localhost/index.html";' 'int n = 1'"'"'000'"'"'000;'
  'auto s = "a:b";' 'auto s = "100%";' 'auto j = R"({"ruta":"datos/preferencias.json"})";'
)
for linea in "${rechazadas[@]}"; do
  plantar rechaza src/modulo .cpp "$linea"
  plantar rechaza tests/modulo _test.cpp "$linea"
done
for linea in "${aceptadas[@]}"; do
  plantar acepta src/modulo .cpp "$linea"
  plantar acepta tests/modulo _test.cpp "$linea"
done
# A header that is not the project's is refused even with a portable-sounding name.
plantar rechaza src/modulo .cpp '#include "window.hpp"'
plantar rechaza tests/modulo _test.cpp '#include "window.hpp"'
# The tests may use their own frameworks; the program may not.
for linea in '#include <gtest/gtest.h>' '#include <gmock/gmock.h>' '#include <benchmark/benchmark.h>'; do
  plantar acepta tests/modulo _test.cpp "$linea"
  plantar rechaza src/modulo .cpp "$linea"
done
# A system's own folders may name their system.
for linea in '#include <unistd.h>' '#include <windows.h>' 'auto p = "/usr/bin/xdg-open";' 'x = "libsecret-1.so.0";' \
  '#include "plataforma/linux/descriptor.hpp"'; do
  plantar acepta src/plataforma/linux .cpp "$linea"
  plantar acepta tests/linux/modulo _test.cpp "$linea"
done

archivos=()
for c in "${casos[@]}"; do
  resto="${c#*|}"
  archivos+=("${resto%%|*}")
done
salida="$(bash "$comprobar" "$tmp" "${archivos[@]}" || true)"
declare -A rechazados=()
while IFS= read -r l; do
  [[ $l == *:* ]] && rechazados["${l%%:*}"]=1
done <<<"$salida"
fallos=0
for c in "${casos[@]}"; do
  esperado="${c%%|*}"
  resto="${c#*|}"
  f="${resto%%|*}"
  linea="${resto#*|}"
  if [[ -n ${rechazados[$f]:-} ]]; then r=rechaza; else r=acepta; fi
  if [[ $r != "$esperado" ]]; then
    echo "$f: '$linea' should be refused: $([[ $esperado == rechaza ]] && echo yes || echo no); it was: $([[ $r == rechaza ]] && echo yes || echo no)"
    fallos=1
  fi
done
# Without the cases the small tree passes as a whole.
rm -f "${archivos[@]/#/$tmp/}"
bash "$comprobar" "$tmp" >/dev/null || {
  echo "the planted tree without its cases was refused"
  fallos=1
}
[[ $fallos -eq 0 ]] && echo "cabeceras: ${#casos[@]} casos plantados, cada uno como se esperaba"
exit $fallos
