# Sourced by the kill tests. kill_mid_way CMD ARGS…: runs the command in the
# background and kills it with SIGKILL after a random delay below $span_ms
# milliseconds; the delay used is left in $delay for the failure messages.
kill_mid_way() {
  "$@" >/dev/null 2>&1 &
  local pid=$!
  delay=$(( RANDOM % span_ms ))
  sleep "$(awk -v ms="$delay" 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
