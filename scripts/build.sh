#!/usr/bin/env bash
# Builds the front end (when present) and one CMake tree.
# Usage: scripts/build.sh [build-dir] [extra cmake args...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}; shift || true
cd "$top"
start=$(date +%s)
if [ -f web/package.json ] && [ "${SCRIVANE_SKIP_WEB:-0}" != 1 ]; then
  scripts/npm_ci.sh web
  # The program embeds the bundle; the page's checks (lint, types), each on
  # one core, run beside the C++ build and fail the build as before.
  npm --prefix web run bundle
  mkdir -p "$dir"
  npm --prefix web run check >"$dir/web-check.log" 2>&1 &
  check_pid=$!
  trap 'kill "$check_pid" 2>/dev/null || true' EXIT
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
# SCRIVANE_BUILD_JOBS caps the compile jobs where several trees build at once.
cmake --build "$dir" --parallel "${SCRIVANE_BUILD_JOBS:-$(nproc)}"
if [ -n "${check_pid:-}" ]; then
  trap - EXIT
  if ! wait "$check_pid"; then
    cat "$dir/web-check.log"
    echo "the page's checks failed"
    exit 1
  fi
fi
echo "build of $dir took $(( $(date +%s) - start )) s"
