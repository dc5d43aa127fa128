#!/usr/bin/env bash
# scripts/pagina.sh builds the page only when something it is built from changed, or dist/ is missing or
# differs from what the last build left. Runs on a small copy of the layout, with an npm that only records
# each build and writes a dist/.
set -euo pipefail
raiz=$(cd "$1" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/arbol/scripts" "$dir/arbol/frontend/src" "$dir/arbol/frontend/node_modules" "$dir/bin"
cp "$raiz/scripts/pagina.sh" "$dir/arbol/scripts/"
cat >"$dir/bin/npm" <<'NPM'
#!/usr/bin/env bash
echo build >>"$REGISTRO_NPM"
mkdir -p ../dist/assets
printf '<!doctype html>\n' >../dist/index.html
cat src/* >../dist/assets/pagina.js
# A source saved while the build runs, after the build read it.
if [ -f ../durante ]; then
  echo 'export const d = 4;' >>src/a.ts
  rm ../durante
fi
NPM
chmod +x "$dir/bin/npm"
export PATH="$dir/bin:$PATH" REGISTRO_NPM="$dir/npm.log"
: >"$REGISTRO_NPM"
cd "$dir/arbol"
printf 'node_modules/\n/dist/\n/build/\n*.log\n/durante\n' >.gitignore
echo '{"name":"p"}' >frontend/package.json
echo 'export const a = 1;' >frontend/src/a.ts
echo '{"packages":{}}' >frontend/node_modules/.package-lock.json
git init -q . && git add -A && git -c user.name=p -c user.email=p@p commit -qm p

fallos=0
# Each case: what it changes, and whether the next run builds (1) or skips (0).
casos=(
  "1|:|a first run"
  "0|:|nothing changed"
  "1|echo 'export const b = 2;' >>frontend/src/a.ts|a tracked source edited"
  "1|echo 'x' >frontend/src/nuevo.ts|a new, untracked source"
  "0|echo 'x' >frontend/src/ruido.log|a file git ignores"
  "1|rm frontend/src/nuevo.ts|a source removed"
  "1|echo '{\"name\":\"q\"}' >frontend/package.json|the package's configuration"
  "1|echo '{\"packages\":{\"x\":{}}}' >frontend/node_modules/.package-lock.json|the installed packages"
  "1|echo '// editado' >>dist/assets/pagina.js|a file of dist/ changed"
  "1|echo 'x' >dist/assets/otro.js|a file added to dist/"
  "1|rm -rf dist|dist/ missing"
  "1|rm -f build/sello-pagina|the stamp missing"
  "1|VITE_TITULO=x|a VITE_ variable"
  "1|echo '// c' >>frontend/src/a.ts; touch durante|a source saved during the build"
  "1|:|the run after a source saved during the build"
  "0|:|nothing changed since"
)
for caso in "${casos[@]}"; do
  IFS='|' read -r espera orden nombre <<<"$caso"
  antes=$(wc -l <"$REGISTRO_NPM")
  if [[ $orden == VITE_* ]]; then
    export "${orden?}"
  else
    eval "$orden"
  fi
  bash scripts/pagina.sh >/dev/null
  despues=$(wc -l <"$REGISTRO_NPM")
  if [ "$((despues - antes))" != "$espera" ]; then
    echo "FAIL: $nombre: $((despues - antes)) builds, expected $espera" >&2
    fallos=1
  fi
  [ -f dist/index.html ] || { echo "FAIL: $nombre: no dist/index.html" >&2; fallos=1; }
done
[ "$fallos" = 0 ] && echo ok
exit "$fallos"
