#!/usr/bin/env bash
# A novel import is all or nothing: the command tool is killed with SIGKILL
# at random moments of importing a 3,000-chapter novel, 50 times; after each
# kill the database passes its integrity check and every listed work holds
# all 3,000 chapters.
set -euo pipefail
tool=$1
rounds=${2:-50}
. "$(dirname "$0")/tool_env.sh"
. "$(dirname "$0")/kill_mid_way.sh"

novel=$XDG_DATA_HOME/novel.txt
awk 'BEGIN { for (i = 1; i <= 3000; i++) { printf "第%d章 风起%d\n", i, i;
  for (j = 0; j < 12; j++) print "林轩握紧手中的断剑，雨水顺着剑脊滑落，他望向远处的天机阁。" } }' > "$novel"
args="{\"title\":\"断电测试\",\"path\":\"$novel\",\"rule\":\"chapter\"}"
half_works() {
  sqlite3 "$db" "SELECT COUNT(*) FROM project p WHERE p.deleted_at IS NULL AND
    (SELECT COUNT(*) FROM chapter c WHERE c.project_id = p.id AND c.deleted_at IS NULL) <> 3000"
}
works() { sqlite3 "$db" "SELECT COUNT(*) FROM project WHERE deleted_at IS NULL"; }

start=$(date +%s%N)
"$tool" import_novel "$args" >/dev/null || fail "first import"
span_ms=$(( ($(date +%s%N) - start) / 1000000 + 20 ))
[ "$(works)" -eq 1 ] && [ "$(half_works)" -eq 0 ] || fail "first import is not one whole work"

for round in $(seq 1 "$rounds"); do
  kill_mid_way "$tool" import_novel "$args"
  check=$(sqlite3 "$db" "PRAGMA integrity_check")
  [ "$check" = ok ] || fail "round $round (kill after ${delay} ms): integrity_check says $check"
  [ "$(half_works)" -eq 0 ] || fail "round $round (kill after ${delay} ms): a half-imported work is listed"
done
echo "ok ($rounds kills within ${span_ms} ms, $(( $(works) - 1 )) imports completed)"
