#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test. Two trees:
#   build/        the optimised program (g++), for the page's tests in a
#                 browser, the real-window tests, the kill tests and the
#                 benchmarks;
#   build-check/  clang with AddressSanitizer and UBSan and the lifetime
#                 warnings as errors, where every C++ suite and fuzz replay runs.
# The page's tests in a browser spend most of their time waiting on the page:
# the untimed areas run while the checked tree compiles, the compiler taking
# only the time they leave idle, and then beside the C++ suites, which yield
# to them. The timed areas come last with nothing beside them, then the
# window tests alone. With four cores or more each fuzz target
# also runs for SCRIVANE_FUZZ_SECONDS (30; 0 skips them) from the checked
# tree's objects: on eight cores or more beside the C++ suites on a third of
# the cores, else at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
start=$(date +%s)
cores=$(nproc)
stamp() { echo "$(( $(date +%s) - start )) s"; }
# The CPU time of every step that has ended so far (user and system, in
# seconds), from the shell's own accounting of its children: where a cold
# run's work goes shows phase by phase.
# (`times` runs in this shell, not in a command substitution's subshell,
# whose children are not this shell's.)
phase() {
  times >"$top/build/ci-times"
  echo "phase: $1 at $(stamp), $(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.0f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$top/build/ci-times") CPU-s so far"
}

mkdir -p build
phase setup
scripts/setup.sh
fuzz_seconds=${SCRIVANE_FUZZ_SECONDS:-$([ "$cores" -ge 4 ] && echo 30 || echo 0)}
fuzz=$([ "$fuzz_seconds" != 0 ] && echo ON || echo OFF)

# The page's unit tests need only its sources: they run beside the
# optimised build, which leaves cores idle while it lints, links and reads
# its compiler cache.
unit_log=$top/build/web-unit-tests.log
npm --prefix web test >"$unit_log" 2>&1 &
unit_pid=$!
trap 'kill "$unit_pid" 2>/dev/null || true' EXIT
# Both trees compile in unity groups, each group's shared headers parsed and
# templates instantiated once (scripts/unity_groups.py keeps apart the sources
# whose file-local names would clash).
scripts/unity_groups.py build/unity_groups.cmake
phase "optimised build (beside the page unit tests)"
scripts/build.sh build -DSCRIVANE_TESTS=OFF -DSCRIVANE_UNITY_GROUPS="$top/build/unity_groups.cmake"
unit_status=0
wait "$unit_pid" || unit_status=$?
phase "page unit tests ended"
cat "$unit_log"
[ "$unit_status" = 0 ] || { echo "the page unit tests failed"; exit 1; }

# The untimed browser areas need only the page and the optimised program:
# they run while the checked tree compiles, the compiler at idle priority so
# that it never takes a core they want.
browser_log=$top/build/browser-steps.log
node web/e2e/run.mjs build/bin/scrivane --untimed >"$browser_log" 2>&1 &
browser_pid=$!
trap 'kill "$browser_pid" 2>/dev/null || true' EXIT

phase "checked build (beside the untimed browser steps)"
# Unoptimised: it compiles in a third of -O1's time, and the suites, which
# mostly wait on SQLite, ffmpeg and sockets, run no slower. (The fuzz targets'
# short runs here are a check; long runs build their own -O1 tree.)
idle() { if chrt --idle 0 true 2>/dev/null; then nice -n 19 chrt --idle 0 "$@"; else nice -n 19 "$@"; fi; }
scripts/unity_groups.py build-check/unity_groups.cmake
SCRIVANE_SKIP_WEB=1 BUILD_TYPE=None CC=clang-22 CXX=clang++-22 idle scripts/build.sh build-check \
  -DSCRIVANE_SANITIZE=ON -DSCRIVANE_FUZZ="$fuzz" -DSCRIVANE_UNITY_GROUPS="$top/build-check/unity_groups.cmake" \
  "-DCMAKE_C_FLAGS=-O0 -gline-tables-only" "-DCMAKE_CXX_FLAGS=-O0 -gline-tables-only"
echo "slowest build steps:"
scripts/slowest_units.sh build-check 10 || true

# The C++ suites start as soon as their tree is built, beside the untimed
# browser steps while those last: at a lower priority, so that the page's
# waits keep the cores they want, yet never starved, as some suites time
# their own work.
phase "C++ suites (checked) and fuzz targets, beside the untimed browser steps"
fuzz_pid=""
jobs=$cores
if [ "$fuzz" = ON ] && [ "$cores" -ge 8 ]; then
  SCRIVANE_FUZZ_JOBS=$(( cores / 3 )) SCRIVANE_FUZZ_BUILD=$top/build-check \
    nice -n 10 fuzz/run.sh all "$(awk -v s="$fuzz_seconds" 'BEGIN { print s / 60 }')" >"$top/build-check/fuzz.log" 2>&1 &
  fuzz_pid=$!
  jobs=$(( cores - cores / 3 ))
fi
suites_log=$top/build-check/suites.log
# Then the kill tests, from the optimised tree (tests/kill.cmake says why).
{ (cd build-check && nice -n 10 ctest --output-on-failure --output-junit suites.xml --parallel "$jobs") &&
  (cd build && nice -n 10 ctest --output-on-failure --output-junit kill.xml -L kill --parallel "$jobs"); } \
  >"$suites_log" 2>&1 &
suites_pid=$!
trap 'kill "$browser_pid" "$suites_pid" $fuzz_pid 2>/dev/null || true' EXIT

browser_status=0
wait "$browser_pid" || browser_status=$?
phase "untimed browser steps ended"
cat "$browser_log"
suites_status=0
wait "$suites_pid" || suites_status=$?
phase "C++ suites ended"
cat "$suites_log"
scripts/slowest_tests.py build-check/suites.xml 15 || true
scripts/slowest_tests.py build/kill.xml 5 || true
fuzz_status=0
if [ -n "$fuzz_pid" ]; then
  wait "$fuzz_pid" || fuzz_status=$?
  phase "fuzz targets ended"
  cat "$top/build-check/fuzz.log"
fi
trap - EXIT
[ "$browser_status" = 0 ] || { echo "the browser steps failed"; exit 1; }
[ "$suites_status" = 0 ] || { echo "a C++ suite failed"; exit 1; }
[ "$fuzz_status" = 0 ] || { echo "a fuzz target crashed"; exit 1; }
phase "timed browser steps"
node web/e2e/run.mjs build/bin/scrivane --timed
# The window tests come last and alone: beside the timed areas' pages the
# WebKit driver lost its session mid-keystrokes on a loaded machine, and they
# take well under a minute.
phase "window tests"
(cd build && ctest --output-on-failure -LE kill --parallel "$cores")

if [ "$fuzz" = ON ] && [ "$cores" -lt 8 ]; then
  phase fuzzing
  SCRIVANE_FUZZ_BUILD=$top/build-check fuzz/run.sh all "$(awk -v s="$fuzz_seconds" 'BEGIN { print s / 60 }')"
fi
phase end
echo "scripts/test.sh took $(stamp)"
