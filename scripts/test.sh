#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test.
# Set SCRIVANE_SANITIZE=0 to skip the extra AddressSanitizer/UBSan run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/setup.sh
scripts/build.sh build
(cd build && ctest --output-on-failure --parallel "$(nproc)")
if [ "${SCRIVANE_SANITIZE:-1}" != 0 ]; then
  BUILD_TYPE=Debug scripts/build.sh build-asan -DSCRIVANE_SANITIZE=ON
  (cd build-asan && ctest --output-on-failure --parallel "$(nproc)")
fi
