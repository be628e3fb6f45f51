#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the C++
# suites (ctest), the front end's unit tests and the browser test against
# `scrivane --headless`. Set SCRIVANE_SANITIZE=0 to skip the extra
# AddressSanitizer/UBSan run of the C++ suites. With clang 19 installed each
# fuzz target then runs for SCRIVANE_FUZZ_SECONDS (30; 0 skips them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
start=$(date +%s)
scripts/setup.sh
scripts/build.sh build
echo "slowest build steps:"
scripts/slowest_units.sh build 10 || true
(cd build && ctest --output-on-failure --parallel "$(nproc)")
npm --prefix web test
node web/e2e/run.mjs build/bin/scrivane
if [ "${SCRIVANE_SANITIZE:-1}" != 0 ]; then
  SCRIVANE_SKIP_WEB=1 BUILD_TYPE=Debug scripts/build.sh build-asan -DSCRIVANE_SANITIZE=ON
  # The film renders spend their time in ffmpeg's own encoders, which the
  # sanitizers do not see; their argument building and parsing is covered by
  # the light tests, so the sanitized run leaves the renders to the plain one.
  (cd build-asan && ctest --output-on-failure --parallel "$(nproc)" \
    -E '^(FilmBuildTest|FilmSegmentRender|FilmJoinRender|VariantRender|CoverRender|FilmCoverJobs)\.')
fi
# Fuzzing needs a third build (clang); on a two-core machine it would not fit
# CI's time, so it runs there only when asked (SCRIVANE_FUZZ_SECONDS).
fuzz_seconds=${SCRIVANE_FUZZ_SECONDS:-$([ "$(nproc)" -ge 4 ] && echo 30 || echo 0)}
if [ "$fuzz_seconds" != 0 ] && command -v clang++-19 >/dev/null; then
  fuzz_start=$(date +%s)
  fuzz/run.sh all "$(awk -v s="$fuzz_seconds" 'BEGIN { print s / 60 }')"
  echo "fuzzing took $(( $(date +%s) - fuzz_start )) s"
fi
echo "scripts/test.sh took $(( $(date +%s) - start )) s"
