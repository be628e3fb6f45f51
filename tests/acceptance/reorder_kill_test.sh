#!/usr/bin/env bash
# A chapter's new shot order is all or nothing: the command tool is killed
# with SIGKILL at random moments of reordering 3,000 shots, each round asking
# for the reverse of the order before it; after each kill the database passes
# its integrity check and the chapter shows the old order or the new one,
# never a mix, with each position held once.
set -euo pipefail
. "$(dirname "$0")/kill_mid_way.sh"
shots=3000

"$tool" create_project '{"input":{"title":"断电测试"}}' >/dev/null || fail "create_project"
"$tool" create_chapter '{"input":{"project_id":1,"title":"一"}}' >/dev/null || fail "create_chapter"
# A save takes at most 1,000 drafts: the shots go in batches of that size.
awk -v n="$shots" 'BEGIN { for (b = 0; b * 1000 < n; b++) {
    printf "save_storyboard_from_draft {\"projectId\":1,\"chapterId\":1,\"replace\":%s,\"shots\":[", (b == 0 ? "true" : "false");
    for (i = b * 1000 + 1; i <= n && i <= (b + 1) * 1000; i++) printf "%s{\"scene\":\"镜%d\"}", (i > b * 1000 + 1 ? "," : ""), i;
    print "]}" } }' |
  "$tool" >/dev/null || fail "save_storyboard_from_draft"
[ "$(sql "SELECT count(*) FROM storyboard_shot")" = "$shots" ] || fail "save_storyboard_from_draft"
# Both orders as calls, and as the chapter lists them.
ids=$(sql "SELECT id FROM storyboard_shot ORDER BY id" | paste -sd,)
reversed=$(sql "SELECT id FROM storyboard_shot ORDER BY id DESC" | paste -sd,)
printf 'reorder_storyboard_shots {"chapterId":1,"ids":[%s]}\n' "$ids" > "$XDG_DATA_HOME/ascending.txt"
printf 'reorder_storyboard_shots {"chapterId":1,"ids":[%s]}\n' "$reversed" > "$XDG_DATA_HOME/descending.txt"
order() { sql "SELECT id FROM storyboard_shot WHERE deleted_at IS NULL ORDER BY order_index, id" | paste -sd,; }
positions() { sql "SELECT COUNT(DISTINCT order_index) || '/' || MIN(order_index) || '/' || MAX(order_index) FROM storyboard_shot"; }

now=ascending
next() { [ "$now" = ascending ] && echo descending || echo ascending; }
run_exec() { exec "$tool" < "$XDG_DATA_HOME/$(next).txt"; }
timed_run "first reorder" "$tool" < "$XDG_DATA_HOME/descending.txt"
[ "$(order)" = "$reversed" ] || fail "first reorder did not apply"
now=descending
completed=0
old_or_new() {
  local seen
  seen=$(order)
  [ "$(positions)" = "$shots/0/$((shots - 1))" ] || fail "round $1 (kill after ${delay} ms): positions $(positions)"
  if [ "$seen" = "$([ "$(next)" = ascending ] && echo "$ids" || echo "$reversed")" ]; then
    now=$(next)
    completed=$((completed + 1))
  elif [ "$seen" != "$([ "$now" = ascending ] && echo "$ids" || echo "$reversed")" ]; then
    fail "round $1 (kill after ${delay} ms): the chapter shows a mixed order"
  fi
}
kill_rounds old_or_new run_exec
echo "ok ($rounds kills within ${span_ms} ms, $completed reorders completed)"
