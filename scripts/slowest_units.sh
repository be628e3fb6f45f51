#!/usr/bin/env bash
# Prints the build's slowest steps from ninja's log, so growth in build time
# shows in every CI run. Usage: scripts/slowest_units.sh BUILD_DIR [COUNT]
# The count is cut by awk, which reads all its input: `head` closing the pipe
# early would kill sort with SIGPIPE and, under pipefail, fail the run.
set -euo pipefail
log=${1:-build}/.ninja_log
[ -f "$log" ] || exit 0
awk -F'\t' 'NR > 1 { t[$4] = $2 - $1 } END { for (k in t) printf "%7.1f s  %s\n", t[k] / 1000, k }' "$log" |
  sort -rn | awk -v n="${2:-10}" 'NR <= n'
