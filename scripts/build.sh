#!/usr/bin/env bash
# Builds the front end (when present) and one CMake tree.
# Usage: scripts/build.sh [build-dir] [extra cmake args...]
# SCRIVANE_QUICK=1 (what scripts/run.sh uses) leaves out the page's checks,
# bundles the page only when its sources changed since the last bundle, and
# configures the tree only when it has never been configured: a start on a
# built tree then costs only what changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}; shift || true
cd "$top"
start=$(date +%s)
quick=${SCRIVANE_QUICK:-0}
# Whether anything the bundle is made of is newer than the bundle: the page's
# sources and packages, and the back end's headers that its records come from.
web_changed() {
  [ -f web/dist/index.html ] || return 0
  local newer
  newer=$( { find web/src web/public web/scripts web/index.html web/vite.config.ts web/package.json \
    web/package-lock.json web/node_modules/.package-lock.json -newer web/dist/index.html -print -quit
    find src -name '*.h' -newer web/dist/index.html -print -quit; } 2>/dev/null || true)
  [ -n "$newer" ]
}
if [ -f web/package.json ] && [ "${SCRIVANE_SKIP_WEB:-0}" != 1 ]; then
  scripts/npm_ci.sh web
  # The program embeds the bundle; the page's checks (lint, types), each on
  # one core, run beside the C++ build and fail the build as before.
  if [ "$quick" != 1 ] || web_changed; then
    npm --prefix web run bundle
  fi
  if [ "$quick" != 1 ]; then
    mkdir -p "$dir"
    npm --prefix web run check >"$dir/web-check.log" 2>&1 &
    check_pid=$!
    trap 'kill "$check_pid" 2>/dev/null || true' EXIT
  fi
fi
# A configured tree reconfigures itself when a CMake file changes.
if [ "$quick" != 1 ] || [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
fi
# SCRIVANE_BUILD_JOBS caps the compile jobs where several trees build at once;
# SCRIVANE_TARGETS (space-separated) builds only those targets and what they need.
targets=()
for t in ${SCRIVANE_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" --parallel "${SCRIVANE_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
if [ -n "${check_pid:-}" ]; then
  trap - EXIT
  if ! wait "$check_pid"; then
    cat "$dir/web-check.log"
    echo "the page's checks failed"
    exit 1
  fi
fi
echo "build of $dir took $(( $(date +%s) - start )) s"
