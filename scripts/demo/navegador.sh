#!/usr/bin/env bash
# Stands in for the system browser in the demo: the demo panel's sign-in page approves at once, so this
# follows the authorization to the application's loopback address in the background. Any other address
# (an outside link) is only written to the log. DEMO_CA names the panel's authority.
url=${*: -1}
printf '%s\n' "$url" >>"${DEMO_CARPETA:-/tmp}/navegador.log"
case "$url" in
  https://127.0.0.1:*/oidc/authorize*)
    curl -sS -L --max-redirs 5 --max-time 60 --cacert "$DEMO_CA" -o /dev/null "$url" \
      >>"${DEMO_CARPETA:-/tmp}/navegador.log" 2>&1 &
    ;;
esac
exit 0
