#!/usr/bin/env bash
# Signs an update package with minisign and writes the update feed (latest.json) beside it.
# Usage: scripts/firmar-actualizacion.sh [--guion] PACKAGE VERSION SECRET_KEY_FILE BASE_URL [NOTES]
#   BASE_URL is where the package will be served (the feed names BASE_URL/<the package's file name>).
#   --guion also writes guion.json beside them: rows for kestrova-panel-de-prueba's --guion that serve the
#   feed and the package at BASE_URL's path (the files are read at each request).
# minisign asks for the key's password on the terminal when the key has one.
set -euo pipefail
guion=0
if [ "${1:-}" = "--guion" ]; then
  guion=1
  shift
fi
paquete=${1:?package file}
version=${2:?version}
clave=${3:?secret key file}
base=${4:?base URL of the package}
notas=${5:-}
minisign -S -s "$clave" -m "$paquete" -t "kestrova $version"
python3 - "$paquete" "$version" "$notas" "$base" "$guion" <<'PY'
import base64, datetime, json, os, sys, urllib.parse
paquete, version, notas, base, guion = sys.argv[1:]
paquete = os.path.abspath(paquete)
carpeta, nombre = os.path.split(paquete)
base = base.rstrip("/")
firma = base64.b64encode(open(paquete + ".minisig", "rb").read()).decode()
fecha = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
feed = os.path.join(carpeta, "latest.json")
with open(feed, "w") as f:
    json.dump({"version": version, "notes": notas, "pub_date": fecha,
               "platforms": {"linux-x86_64": {"url": f"{base}/{nombre}", "signature": firma}}}, f, indent=2)
if guion == "1":
    ruta = urllib.parse.urlsplit(base).path
    with open(os.path.join(carpeta, "guion.json"), "w") as f:
        json.dump({"paginas": {f"{ruta}/latest.json": {"tipo": "application/json", "archivo": feed},
                               f"{ruta}/{nombre}": {"tipo": "application/octet-stream", "archivo": paquete}}}, f,
                  indent=2)
PY
