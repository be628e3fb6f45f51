#!/usr/bin/env bash
# npm ci in one package folder, only when its lock changed since the last install.
# Usage: scripts/npm_ci.sh folder
set -euo pipefail
dir=$1
if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
  npm --prefix "$dir" ci --no-audit --no-fund
fi
