# Sourced by the kill tests, with their arguments TOOL [ROUNDS]: $tool, and
# $rounds (by default $default_rounds, else 50), the command tool's test env
# (tool_env.sh) and the steps of every kill test.
tool=$1
rounds=${2:-${default_rounds:-50}}
. "$(dirname "${BASH_SOURCE[0]}")/tool_env.sh"

# kill_mid_way CMD ARGS…: runs the command in the background and kills it
# with SIGKILL after a random delay below $span_ms milliseconds; the delay
# used is left in $delay for the failure messages.
kill_mid_way() {
  "$@" >/dev/null 2>&1 &
  local pid=$!
  delay=$(( RANDOM % span_ms ))
  sleep "$(awk -v ms="$delay" 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# timed_run WHAT CMD ARGS…: the command once without a kill (a failure says
# WHAT); its span plus 20 ms, in which the kills then fall, is left in
# $span_ms.
timed_run() {
  local what=$1 start
  shift
  start=$(date +%s%N)
  "$@" >/dev/null || fail "$what"
  span_ms=$(( ($(date +%s%N) - start) / 1000000 + 20 ))
}

# kill_rounds CHECK CMD ARGS…: $rounds rounds of the command killed mid-way;
# after each kill the database passes its integrity check and the function
# CHECK, given the round's number, fails the test on what the kill left.
kill_rounds() {
  local check=$1 round
  shift
  for round in $(seq 1 "$rounds"); do
    kill_mid_way "$@"
    expect_intact "$round"
    "$check" "$round"
  done
}

# expect_intact ROUND: the database ($db) passes its integrity check after
# the round's kill.
expect_intact() {
  local check
  check=$(sqlite3 "$db" "PRAGMA integrity_check")
  [ "$check" = ok ] || fail "round $1 (kill after ${delay} ms): integrity_check says $check"
}

# write_novel FILE CHAPTERS LINES: a novel of CHAPTERS "第N章" headings, each
# followed by LINES lines of text.
write_novel() {
  awk -v n="$2" -v lines="$3" 'BEGIN { for (i = 1; i <= n; i++) { printf "第%d章 风起%d\n", i, i;
    for (j = 0; j < lines; j++) print "林轩握紧手中的断剑，雨水顺着剑脊滑落，他望向远处的天机阁。" } }' > "$1"
}
