#!/usr/bin/env bash
# Key to painted switch between two live product views, with the page's web-process CPU per switch and its memory
# after 50 and 500 switches, against a fair yardstick (a bare window whose page takes the key and posts one
# message) and a bare GTK 4 window switching two views of the same pages, under its own Xvfb wide enough for the
# three windows side by side (after building kestrova-vistas-gtk and kestrova-panel-de-prueba).
#   native/bench/vistas.sh [SWITCHES]      (SWITCHES defaults to 100 per side)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
# A D-Bus session of its own ends with it, and with it the accessibility bus the web views start.
exec xvfb-run -a -s "-screen 0 3600x1080x24" dbus-run-session -- "$raiz/build/bench/kestrova-vistas-gtk" "${1:-100}"
