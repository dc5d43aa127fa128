#!/usr/bin/env bash
# Key to painted switch between two live product views against a bare GTK 4 window switching two views of the
# same pages, under its own Xvfb wide enough for both windows side by side (after building kestrova-vistas-gtk
# and kestrova-panel-de-prueba).
#   native/bench/vistas.sh [SWITCHES]      (SWITCHES defaults to 100 per side)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
# A D-Bus session of its own ends with it, and with it the accessibility bus the web views start.
exec xvfb-run -a -s "-screen 0 2560x1080x24" dbus-run-session -- "$raiz/build/bench/kestrova-vistas-gtk" "${1:-100}"
