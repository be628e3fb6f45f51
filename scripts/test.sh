#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test. Two trees:
#   build/        the optimised program (g++), for the page's browser steps,
#                 the real-window tests and the benchmarks;
#   build-check/  clang with AddressSanitizer and UBSan and the lifetime
#                 warnings as errors, where every C++ suite and fuzz replay runs.
# With four cores or more each fuzz target then runs for SCRIVANE_FUZZ_SECONDS
# (30; 0 skips them) from the checked tree's objects.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
start=$(date +%s)
cores=$(nproc)
phase_start=$start
phase() {  # phase NAME: prints how long the phase before it took
  local now; now=$(date +%s)
  [ -z "${phase_name:-}" ] || echo "phase: $phase_name $(( now - phase_start )) s"
  phase_name=$1 phase_start=$now
}
phase setup
scripts/setup.sh
fuzz_seconds=${SCRIVANE_FUZZ_SECONDS:-$([ "$cores" -ge 4 ] && echo 30 || echo 0)}
fuzz=$([ "$fuzz_seconds" != 0 ] && echo ON || echo OFF)

phase "optimised build"
scripts/build.sh build -DSCRIVANE_TESTS=OFF
phase "checked build"
SCRIVANE_SKIP_WEB=1 BUILD_TYPE=None CC=clang-22 CXX=clang++-22 scripts/build.sh build-check \
  -DSCRIVANE_SANITIZE=ON -DSCRIVANE_FUZZ="$fuzz" \
  "-DCMAKE_C_FLAGS=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS=-O1 -gline-tables-only"
echo "slowest build steps:"
scripts/slowest_units.sh build-check 10 || true
phase "C++ suites (checked)"
(cd build-check && ctest --output-on-failure --parallel "$cores")
phase "page unit tests"
npm --prefix web test
phase "browser steps"
node web/e2e/run.mjs build/bin/scrivane
phase "window tests"
(cd build && ctest --output-on-failure --parallel "$cores")
if [ "$fuzz" = ON ]; then
  phase fuzzing
  SCRIVANE_FUZZ_BUILD=$top/build-check fuzz/run.sh all "$(awk -v s="$fuzz_seconds" 'BEGIN { print s / 60 }')"
fi
phase end
echo "scripts/test.sh took $(( $(date +%s) - start )) s"
