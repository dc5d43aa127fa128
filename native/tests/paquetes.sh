#!/usr/bin/env bash
# scripts/setup.sh asks apt-get for exactly the packages that are not installed, and not at all when every
# one is. Runs a copy of the script with extra names in its list and an apt-get that only records its calls.
set -euo pipefail
raiz=$(cd "$1" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/bin"
printf '#!/bin/sh\necho "$*" >>"%s/apt.log"\n' "$dir" >"$dir/bin/apt-get"
chmod +x "$dir/bin/apt-get"
export PATH="$dir/bin:$PATH"

fallos=0
# Each case: names added to the list | the apt-get install call expected (empty: none).
casos=(
  "|"
  "bash coreutils|"
  "kestrova-paquete-inexistente|install -y -qq --no-install-recommends kestrova-paquete-inexistente"
  "bash kestrova-uno kestrova-dos|install -y -qq --no-install-recommends kestrova-uno kestrova-dos"
)
for caso in "${casos[@]}"; do
  IFS='|' read -r extra espera <<<"$caso"
  mkdir -p "$dir/arbol/scripts"
  sed "s/^paquetes=(/paquetes=($extra /" "$raiz/scripts/setup.sh" >"$dir/arbol/scripts/setup.sh"
  : >"$dir/apt.log"
  bash "$dir/arbol/scripts/setup.sh"
  visto=$(grep '^install' "$dir/apt.log" || true)
  if [ "$visto" != "$espera" ]; then
    echo "FAIL: added '$extra': apt-get install '$visto', expected '$espera'" >&2
    fallos=1
  fi
  if [ -n "$espera" ] && ! grep -qx 'update -qq' "$dir/apt.log"; then
    echo "FAIL: added '$extra': no apt-get update before the install" >&2
    fallos=1
  fi
done
[ "$fallos" = 0 ] && echo ok
exit "$fallos"
