#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and starts it. Until the
# desktop shell exists this runs the back end's set-up through the command
# tool and lists the settings; pass a command to run another one, e.g.
#   scripts/run.sh get_system_info '{}'
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/setup.sh
scripts/build.sh build >/dev/null
if [ $# -eq 0 ]; then set -- get_all_config '{}'; fi
exec build/bin/scrivane-invoke "$@"
