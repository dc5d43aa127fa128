#!/bin/sh
# Rebuilds src/fuentes/inter-nucleo-wght.woff2: the variable sans-serif face cut to the characters of
# Spanish and English text and to the weights the page uses (400 to 700), so that the first screen fetches
# a smaller file; the rest of its Latin range stays in the full file (see estilos.css).
# Needs the Debian packages fonttools and python3-brotli; run from frontend/ after `npm ci`.
set -eu
ORIGEN=node_modules/@fontsource-variable/inter/files/inter-latin-wght-normal.woff2
TEMPORAL=$(mktemp --suffix=.ttf)
trap 'rm -f "$TEMPORAL"' EXIT
/usr/bin/python3 -m fontTools.varLib.instancer "$ORIGEN" wght=400:700 -o "$TEMPORAL"
pyftsubset "$TEMPORAL" --unicodes="U+0020-007E,U+00A0-00FF,U+2013-2014,U+2018-201A,U+201C-201E,U+2022,U+2026,U+2212" \
  --layout-features+=tnum --flavor=woff2 --output-file=src/fuentes/inter-nucleo-wght.woff2
