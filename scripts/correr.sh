#!/usr/bin/env bash
# Starts the local backend with its demo data, then the program once the backend answers;
# closing the window stops the backend (its data stays: backend-local/demo.sh tells where).
#   scripts/correr.sh [<build folder> [<command that brings the program up to date>…]]
# The command runs while the backend starts, so the window waits for whichever ends last.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$raiz/build-run}"
shift || true
demo="$raiz/backend-local/demo.sh"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set): the program opens a window." >&2
  echo "On a machine without a screen, run it under a virtual one: xvfb-run -a make run" >&2
  exit 1
fi

# The window opens once the backend answers: a page started before it would meet refused
# requests and greet the user with the offline banner on a healthy machine.
"$demo" iniciar &
backend=$!
trap '"$demo" detener >/dev/null' EXIT
if (($#)); then "$@"; fi
build="$(cd "$build" && pwd)"
set +e
wait "$backend"
arrancado=$?
if ((arrancado != 0)); then
  echo "The program opens, but without the local backend it cannot sign in." >&2
fi
"$build/skiro-nusta" &
programa=$!
# What the program needs from the desktop, said while the window opens.
if command -v dbus-send >/dev/null && [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} || -n ${XDG_RUNTIME_DIR:-} && -S ${XDG_RUNTIME_DIR:-}/bus ]]; then
  nombres="$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames 2>/dev/null; dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.ListActivatableNames 2>/dev/null)" || true
  if ! grep -q '"org.freedesktop.secrets"' <<<"$nombres"; then
    echo "Note: no Secret Service answers on the session bus, so signing in will fail (the program keeps" >&2
    echo "the session only in the desktop's keyring). Install and start one (gnome-keyring), or see" >&2
    echo "\"Without a keyring\" in README.md." >&2
  fi
  if ! grep -q '"org.freedesktop.Notifications"' <<<"$nombres"; then
    echo "Note: no notification server answers; the program runs without desktop notifications." >&2
  fi
else
  echo "Note: no D-Bus session bus, so there is no keyring and signing in will fail; see \"Without a" >&2
  echo "keyring\" in README.md." >&2
fi

wait "$programa"
