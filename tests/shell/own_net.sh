#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so
# that tests binding the program's fixed single-instance port can run side by
# side, and beside a copy of the program the machine is running.
# Usage: tests/shell/own_net.sh COMMAND [ARGS...]
# Needs root, or unprivileged user namespaces (then the caller maps to root).
set -euo pipefail
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
exec unshare --net "${as_root[@]}" -- sh -c 'ip link set lo up && exec "$@"' own_net "$@"
