#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the C++
# suites (ctest), the front end's unit tests and the browser test against
# `scrivane --headless`. Set SCRIVANE_SANITIZE=0 to skip the extra
# AddressSanitizer/UBSan run of the C++ suites.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
start=$(date +%s)
scripts/setup.sh
scripts/build.sh build
echo "slowest build steps:"
scripts/slowest_units.sh build 10
(cd build && ctest --output-on-failure --parallel "$(nproc)")
npm --prefix web test
node web/e2e/run.mjs build/bin/scrivane
if [ "${SCRIVANE_SANITIZE:-1}" != 0 ]; then
  SCRIVANE_SKIP_WEB=1 BUILD_TYPE=Debug scripts/build.sh build-asan -DSCRIVANE_SANITIZE=ON
  (cd build-asan && ctest --output-on-failure --parallel "$(nproc)")
fi
echo "scripts/test.sh took $(( $(date +%s) - start )) s"
