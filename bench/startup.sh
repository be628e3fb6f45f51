#!/usr/bin/env bash
# Start-up of the program, whole processes timed from outside:
#  - `scrivane --headless` from exec to its first line (the address);
#  - a second desktop launch handing over to the running one (under Xvfb),
#    against `true` started the same way, for the cost of a bare process.
#
#   bench/startup.sh [build/bin] [runs]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
runs=${2:-11}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work HOME=$work
now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {printf "%.1f", v[int((NR+1)/2)] / 1000}'; }

"$bin/scrivane-invoke" list_projects '{}' >/dev/null  # the data folder exists and is migrated
first=()
for i in $(seq "$runs"); do
  out=$work/first$i
  : >"$out"
  t=$(now)
  "$bin/scrivane" --headless >"$out" 2>/dev/null &
  p=$!
  while [ ! -s "$out" ]; do :; done
  first+=($(( ($(now) - t) / 1000 )))
  kill "$p"
  wait "$p" 2>/dev/null || true
done
echo "headless start to first line: median $(median "${first[@]}") ms over $runs runs"

command -v Xvfb >/dev/null || { echo "no Xvfb: handover not measured"; exit 0; }
display=:$(( 90 + RANDOM % 9 ))
Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$display "$bin/scrivane" >/dev/null 2>&1 &
pids+=($!)
sleep 5  # the window is up and listening
hand=() bare=()
for _ in $(seq "$runs"); do
  t=$(now); DISPLAY=$display "$bin/scrivane" >/dev/null 2>&1; hand+=($(( ($(now) - t) / 1000 )))
  t=$(now); true; /bin/true; bare+=($(( ($(now) - t) / 1000 )))
done
echo "second launch handing over: median $(median "${hand[@]}") ms (a bare /bin/true: $(median "${bare[@]}") ms)"
