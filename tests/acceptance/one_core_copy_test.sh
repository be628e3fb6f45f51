#!/usr/bin/env bash
# The checked tree's programs load the core from one shared library and link
# its archives after it only for their usage requirements: a program whose link
# line put an archive first would carry a second copy of that part of the core,
# with its own globals. No function the shared core exports may also be
# defined in a program that loads it.
# Usage: one_core_copy_test.sh <bin folder>
set -euo pipefail
bin=$1
core=$bin/libscrivane_core_checked.so
exports=$(mktemp)
trap 'rm -f "$exports"' EXIT
nm --defined-only -D "$core" | awk '$2 == "T" { print $3 }' | sort -u >"$exports"
[ -s "$exports" ] || { echo "no functions exported by $core"; exit 1; }
checked=0 failed=0
for program in "$bin"/*; do
  [ -f "$program" ] && [ -x "$program" ] && [ "$program" != "$core" ] || continue
  readelf -d "$program" 2>/dev/null | grep -q 'NEEDED.*\[libscrivane_core_checked\.so\]' || continue
  checked=$((checked + 1))
  twice=$(nm --defined-only "$program" | awk '$2 == "T" { print $3 }' | sort -u | comm -12 - "$exports")
  if [ -n "$twice" ]; then
    echo "$(basename "$program") defines $(wc -l <<<"$twice") of the shared core's functions again, e.g.:"
    head -3 <<<"$twice" | c++filt
    failed=1
  fi
done
[ "$checked" -gt 0 ] || { echo "no program in $bin loads the shared core"; exit 1; }
echo "$checked programs load the one shared core"
exit "$failed"
