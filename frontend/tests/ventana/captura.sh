#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program, waits for its window "Kestrova" and for the colour at the
# middle of the window to become the expected one, then prints it; after the time limit it prints the last
# colour seen. Arguments: the program, the expected colour as "r,g,b", the time limit in seconds.
set -u
programa=$1
esperado=$2
limite=${3:-40}
. "$(dirname "$0")/grupo.sh"
arrancar_en_grupo "$programa" /dev/null
color="0,0,0"
fin=$((SECONDS + limite))
while [ "$SECONDS" -lt "$fin" ]; do
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { echo "program exited"; exit 3; }
  ventana=$(xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null | head -1)
  [ -n "$ventana" ] || continue
  eval "$(xdotool getwindowgeometry --shell "$ventana")"
  color=$(import -window "$ventana" -crop "1x1+$((WIDTH / 2))+$((HEIGHT / 2))" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -1)
  [ "$color" = "$esperado" ] && break
done
echo "${color:-0,0,0}"
