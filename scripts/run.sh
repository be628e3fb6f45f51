#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and starts it: the desktop
# window when a display is available, else headless mode (the page and its
# command channel on 127.0.0.1; the first line printed is {"url","token"}).
# On a tree that is built already it rebuilds only what changed: the set-up
# runs again only when its package lists changed, and the page's checks
# (lint, types) are left to scripts/test.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
stamp=build/.setup-done
if [ ! -f "$stamp" ] || [ -n "$(find scripts/setup.sh scripts/debian-packages.txt scripts/npm_ci.sh \
    web/package-lock.json bridge/test/client/package-lock.json -newer "$stamp" -print -quit 2>/dev/null)" ]; then
  scripts/setup.sh
  mkdir -p build
  touch "$stamp"
fi
# Only what it runs: the program with its two modes, the command tool and the
# bridge (the test suites, fuzz replays and benches are scripts/test.sh's).
SCRIVANE_QUICK=1 SCRIVANE_TARGETS="scrivane scrivane-invoke scrivane-mcp" scripts/build.sh build >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != --headless ]; then
  exec build/bin/scrivane "$@"
fi
exec build/bin/scrivane --headless
