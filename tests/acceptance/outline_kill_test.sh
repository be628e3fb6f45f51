#!/usr/bin/env bash
# An outline import is all or nothing: the command tool is killed with
# SIGKILL at random moments of an import of 150 chapters, 50 times, and each
# time the work holds either none of the new chapters or all of them.
set -euo pipefail
. "$(dirname "$0")/kill_mid_way.sh"

"$tool" create_project '{"input":{"title":"断电测试","genre":"玄幻"}}' >/dev/null || fail "create_project"
outline=$(for i in $(seq 1 150); do printf '第%d章 标题%d | 本章梗概%d\\n' "$i" "$i" "$i"; done)
args="{\"projectId\":1,\"outline\":\"$outline\"}"
count() {
  "$tool" list_chapters '{"projectId":1}' | grep -o '"order_index"' | wc -l
}

# One import without a kill gives the span in which the kills fall.
timed_run "first import" "$tool" create_chapters_from_outline "$args"
[ "$(count)" -eq 150 ] || fail "first import made $(count) chapters"

before=150
none_or_all() {
  local now
  now=$(count)
  [ "$now" -eq "$before" ] || [ "$now" -eq $((before + 150)) ] ||
    fail "round $1 (kill after ${delay} ms): $before chapters before, $now after"
  before=$now
}
kill_rounds none_or_all "$tool" create_chapters_from_outline "$args"
echo "ok ($rounds kills within ${span_ms} ms, $(( (before - 150) / 150 )) imports completed)"
