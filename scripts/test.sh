#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test. Two trees:
#   build/        the optimised program (g++), for the page's tests in a
#                 browser, the real-window tests and the benchmarks;
#   build-check/  clang with AddressSanitizer and UBSan and the lifetime
#                 warnings as errors, where every C++ suite and fuzz replay runs.
# The page's tests in a browser and the window tests run after the C++ suites
# with nothing beside them (they wait on timers and frames). With four cores
# or more each fuzz target also runs for SCRIVANE_FUZZ_SECONDS (30; 0 skips
# them) from the checked tree's objects: at the end, or on eight cores or more
# beside the browser steps on a quarter of the cores.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
start=$(date +%s)
cores=$(nproc)
stamp() { echo "$(( $(date +%s) - start )) s"; }
phase() { echo "phase: $1 at $(stamp)"; }

phase setup
scripts/setup.sh
fuzz_seconds=${SCRIVANE_FUZZ_SECONDS:-$([ "$cores" -ge 4 ] && echo 30 || echo 0)}
fuzz=$([ "$fuzz_seconds" != 0 ] && echo ON || echo OFF)

phase "optimised build"
scripts/build.sh build -DSCRIVANE_TESTS=OFF

# The page's unit tests need only the page: they run while the checked tree
# compiles (the compiler at the lowest priority).
page_log=$top/build/page-unit-tests.log
npm --prefix web test >"$page_log" 2>&1 &
page_pid=$!
trap 'kill "$page_pid" 2>/dev/null || true' EXIT

phase "checked build"
SCRIVANE_SKIP_WEB=1 BUILD_TYPE=None CC=clang-22 CXX=clang++-22 nice -n 19 scripts/build.sh build-check \
  -DSCRIVANE_SANITIZE=ON -DSCRIVANE_FUZZ="$fuzz" \
  "-DCMAKE_C_FLAGS=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS=-O1 -gline-tables-only"
echo "slowest build steps:"
scripts/slowest_units.sh build-check 10 || true

phase "page unit tests"
page_status=0
wait "$page_pid" || page_status=$?
trap - EXIT
cat "$page_log"
[ "$page_status" = 0 ] || { echo "the page's unit tests failed"; exit 1; }

phase "C++ suites (checked)"
(cd build-check && ctest --output-on-failure --parallel "$cores")

# The page in a browser and the real window wait on timers and frames: they
# run with nothing else beside them; the areas that time the page, alone.
phase "browser steps"
fuzz_pid=""
if [ "$fuzz" = ON ] && [ "$cores" -ge 8 ]; then
  SCRIVANE_FUZZ_JOBS=$(( cores / 4 )) SCRIVANE_FUZZ_BUILD=$top/build-check \
    fuzz/run.sh all "$(awk -v s="$fuzz_seconds" 'BEGIN { print s / 60 }')" >"$top/build-check/fuzz.log" 2>&1 &
  fuzz_pid=$!
fi
node web/e2e/run.mjs build/bin/scrivane --untimed
if [ -n "$fuzz_pid" ]; then
  phase "waiting for the fuzz targets"
  fuzz_status=0
  wait "$fuzz_pid" || fuzz_status=$?
  cat "$top/build-check/fuzz.log"
  [ "$fuzz_status" = 0 ] || { echo "a fuzz target crashed"; exit 1; }
fi
phase "timed browser steps"
node web/e2e/run.mjs build/bin/scrivane --timed
phase "window tests"
(cd build && ctest --output-on-failure --parallel "$cores")

if [ "$fuzz" = ON ] && [ "$cores" -lt 8 ]; then
  phase fuzzing
  SCRIVANE_FUZZ_BUILD=$top/build-check fuzz/run.sh all "$(awk -v s="$fuzz_seconds" 'BEGIN { print s / 60 }')"
fi
phase end
echo "scripts/test.sh took $(stamp)"
