#!/bin/sh
# The program's dynamic linkage: it exports no symbols of its own for run-time lookup, and it names only the
# shared libraries whose symbols it uses (each one costs the dynamic linker at start).
#   enlace.sh PROGRAM
set -eu
programa="$1"
# Defined dynamic symbols: a program built without exporting keeps only what the C and C++ runtimes need
# (a few markers and copy-relocated data); exporting everything gives thousands.
exportados=$(nm -D --defined-only "$programa" | wc -l)
sobrantes=$(ldd -u "$programa" 2>/dev/null | sed -n 's/^[[:space:]]*\(\/.*\)/\1/p' || true)
fallo=0
if [ "$exportados" -gt 100 ]; then
  echo "FAIL: $programa exports $exportados dynamic symbols (at most 100)"
  fallo=1
fi
if [ -n "$sobrantes" ]; then
  echo "FAIL: $programa names shared libraries it does not use:"
  echo "$sobrantes"
  fallo=1
fi
[ "$fallo" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$fallo"
