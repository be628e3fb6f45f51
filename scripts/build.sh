#!/usr/bin/env bash
# Builds the front end (when present) and one CMake tree.
# Usage: scripts/build.sh [build-dir] [extra cmake args...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}; shift || true
cd "$top"
start=$(date +%s)
if [ -f web/package.json ] && [ "${SCRIVANE_SKIP_WEB:-0}" != 1 ]; then
  # npm ci only when the lock changed since the last install.
  if [ ! -f web/node_modules/.package-lock.json ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    npm --prefix web ci --no-audit --no-fund
  fi
  npm --prefix web run build
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
# SCRIVANE_BUILD_JOBS caps the compile jobs where several trees build at once.
cmake --build "$dir" --parallel "${SCRIVANE_BUILD_JOBS:-$(nproc)}"
echo "build of $dir took $(( $(date +%s) - start )) s"
