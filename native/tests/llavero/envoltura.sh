#!/bin/sh
# Runs a command inside a private D-Bus session with its own unlocked gnome-keyring and a private home,
# so that the user's own keychain is never touched.
set -eu
carpeta=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-llavero-XXXXXX")
trap 'rm -rf "$carpeta"' EXIT INT TERM
mkdir -p "$carpeta/home" "$carpeta/datos" "$carpeta/config" "$carpeta/cache" "$carpeta/runtime"
chmod 700 "$carpeta/runtime"
export HOME="$carpeta/home" XDG_DATA_HOME="$carpeta/datos" XDG_CONFIG_HOME="$carpeta/config" \
  XDG_CACHE_HOME="$carpeta/cache" XDG_RUNTIME_DIR="$carpeta/runtime" KESTROVA_LLAVERO_PRIVADO=1
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
estado=0
dbus-run-session -- sh -c \
  'printf "test-pass\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' sh "$@" || estado=$?
exit "$estado"
