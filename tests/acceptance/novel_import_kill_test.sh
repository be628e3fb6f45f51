#!/usr/bin/env bash
# A novel import is all or nothing: the command tool is killed with SIGKILL
# at random moments of importing a 3,000-chapter novel, 50 times; after each
# kill the database passes its integrity check and every listed work holds
# all 3,000 chapters.
set -euo pipefail
. "$(dirname "$0")/kill_mid_way.sh"

novel=$XDG_DATA_HOME/novel.txt
write_novel "$novel" 3000 12
args="{\"title\":\"断电测试\",\"path\":\"$novel\",\"rule\":\"chapter\"}"
half_works() {
  sqlite3 "$db" "SELECT COUNT(*) FROM project p WHERE p.deleted_at IS NULL AND
    (SELECT COUNT(*) FROM chapter c WHERE c.project_id = p.id AND c.deleted_at IS NULL) <> 3000"
}
works() { sqlite3 "$db" "SELECT COUNT(*) FROM project WHERE deleted_at IS NULL"; }

timed_run "first import" "$tool" import_novel "$args"
[ "$(works)" -eq 1 ] && [ "$(half_works)" -eq 0 ] || fail "first import is not one whole work"

no_half_work() { [ "$(half_works)" -eq 0 ] || fail "round $1 (kill after ${delay} ms): a half-imported work is listed"; }
kill_rounds no_half_work "$tool" import_novel "$args"
echo "ok ($rounds kills within ${span_ms} ms, $(( $(works) - 1 )) imports completed)"
