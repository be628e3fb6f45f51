#!/usr/bin/env bash
# Runs fuzz targets with libFuzzer for a while:
#
#   fuzz/run.sh TARGET MINUTES [libFuzzer flags...]   one target
#   fuzz/run.sh all MINUTES                            every target in turn
#
# MINUTES may be a fraction (0.5 is 30 seconds). The targets are built first
# in build-fuzz/ (or SCRIVANE_FUZZ_BUILD, a tree configured with
# SCRIVANE_FUZZ=ON) with clang 22 (address and undefined-behaviour sanitizers).
# Inputs that add coverage collect in build-fuzz/corpus/TARGET, seeded from
# fuzz/corpus/TARGET; a crash or sanitizer report stops the run and leaves
# the input in build-fuzz/artifacts/TARGET/. Once the fault is mended, copy
# that input into fuzz/crashes/TARGET/: ctest replays it from then on.
# Exit status: 0 when no target crashed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# The targets are those the build knows (FUZZ_TARGETS in fuzz/CMakeLists.txt).
mapfile -t targets < <(sed -n '/^set(FUZZ_TARGETS/,/)/p' "$top/fuzz/CMakeLists.txt" |
  sed 's/set(FUZZ_TARGETS//; s/)//' | tr -s ' \t' '\n' | grep -v '^$')
[ $# -ge 2 ] || { echo "usage: fuzz/run.sh TARGET|all MINUTES [libFuzzer flags...]" >&2; exit 2; }
which=$1 minutes=$2
shift 2
if [ "$which" = all ]; then
  chosen=("${targets[@]}")
else
  chosen=("$which")
fi
seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60 + 0.5); print s < 1 ? 1 : s }')

build=${SCRIVANE_FUZZ_BUILD:-$top/build-fuzz}
if [ ! -f "$build/build.ninja" ]; then
  # Lean flags: line tables are enough for the stack traces.
  CC=clang-22 CXX=clang++-22 cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
    -DSCRIVANE_FUZZ=ON -DSCRIVANE_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target "${chosen[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One target: its own corpus and artifact folders, its log; prints its stats.
fuzz_one() {
  local t=$1; shift
  local corpus=$build/corpus/$t artifacts=$build/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  if ! "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$@" "$corpus" "$top/fuzz/corpus/$t" 2>"$build/fuzz_$t.log"; then
    echo "!! $t crashed; see $build/fuzz_$t.log and $artifacts/" >&2
    return 1
  fi
  echo "== $t: ${seconds} s $(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$build/fuzz_$t.log" | tr -s ' \n' ' ')"
}
# Targets run SCRIVANE_FUZZ_JOBS at a time (default: half the cores), each for
# its full time.
jobs=${SCRIVANE_FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
status=0
running=0
for t in "${chosen[@]}"; do
  fuzz_one "$t" "$@" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
