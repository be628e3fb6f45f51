#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and starts it: the desktop
# window when a display is available, else headless mode (the page and its
# command channel on 127.0.0.1; the first line printed is {"url","token"}).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/setup.sh
scripts/build.sh build >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != --headless ]; then
  exec build/bin/scrivane "$@"
fi
exec build/bin/scrivane --headless
