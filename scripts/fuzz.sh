#!/usr/bin/env bash
# Builds the fuzz targets with clang 16 (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for the given number of seconds (default 60), starting from its committed
# corpus in native/fuzz/corpus/<target>. New inputs gather in build-fuzz/corpus/<target>; a crash leaves its
# input in build-fuzz/hallazgos/ (commit it into the target's corpus as a regression once fixed).
# Usage: [KESTROVA_PARALELOS=n] [KESTROVA_NICE=n] scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
segundos=${1:-60}
shift || true
bash scripts/setup.sh

# libstdc++ 12's <expected> asks for concepts at 202002, which clang 16 has but does not announce; Asio's
# coroutines are not detected under clang either.
banderas="-D__cpp_concepts=202002L -Wno-macro-redefined -DASIO_HAS_CO_AWAIT=1 -DASIO_HAS_STD_COROUTINE=1"
lanzador=()
if command -v ccache >/dev/null; then
  lanzador=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_GTK=OFF -DKESTROVA_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS="$banderas" "${lanzador[@]}" >/dev/null

objetivos=("$@")
if [ "${#objetivos[@]}" -eq 0 ]; then
  objetivos=()
  for d in native/fuzz/corpus/*/; do objetivos+=("$(basename "$d")"); done
fi
ASAN_OPTIONS=detect_leaks=0 cmake --build build-fuzz -j "${KESTROVA_TRABAJOS:-4}" --target "${objetivos[@]/#/fuzz-}"

mkdir -p build-fuzz/hallazgos
# One target's run; its summary goes to build-fuzz/fuzz-<target>.resumen, its status is the run's.
correr() {
  local o=$1 registro="build-fuzz/fuzz-$1.log" estado=0
  mkdir -p "build-fuzz/corpus/$o"
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n "${KESTROVA_NICE:-0}" "build-fuzz/fuzz/fuzz-$o" -max_total_time="$segundos" -print_final_stats=1 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="build-fuzz/hallazgos/$o-" "build-fuzz/corpus/$o" \
    "native/fuzz/corpus/$o" >"$registro" 2>&1 || estado=$?
  local ejecuciones cobertura
  ejecuciones=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$registro" | grep -o '[0-9]*$' || true)
  cobertura=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$registro" | tail -1 || true)
  {
    echo "== $o: ${segundos} s"
    [ "$estado" -eq 0 ] || echo "   crash: see $registro and build-fuzz/hallazgos/"
    echo "   executions: ${ejecuciones:-?}  ${cobertura:-cov: ?}  corpus: $(ls "build-fuzz/corpus/$o" | wc -l) new inputs"
  } >"build-fuzz/fuzz-$o.resumen"
  return "$estado"
}

# KESTROVA_PARALELOS targets run at a time (default 1), each at KESTROVA_NICE (default 0).
paralelos=${KESTROVA_PARALELOS:-1}
fallos=0
for ((i = 0; i < ${#objetivos[@]}; i += paralelos)); do
  tanda=("${objetivos[@]:i:paralelos}")
  pids=()
  for o in "${tanda[@]}"; do
    correr "$o" &
    pids+=($!)
  done
  for j in "${!pids[@]}"; do
    wait "${pids[$j]}" || fallos=$((fallos + 1))
    cat "build-fuzz/fuzz-${tanda[$j]}.resumen"
  done
done
exit "$fallos"
