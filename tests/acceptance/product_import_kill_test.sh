#!/usr/bin/env bash
# A product import is all or nothing: the command tool is killed with
# SIGKILL at random moments of importing 1,000 products with 20 points each,
# 50 times; after each kill the database passes its integrity check and the
# library holds every imported product with all its points, or none of them.
set -euo pipefail
. "$(dirname "$0")/kill_mid_way.sh"
line=$XDG_DATA_HOME/import.txt
awk 'BEGIN { printf "import_products {\"drafts\":[";
  for (i = 1; i <= 1000; i++) { printf "%s{\"name\":\"商品%d\",\"brand\":\"牌子\",\"points\":[", (i > 1 ? "," : ""), i;
    for (j = 1; j <= 20; j++) printf "%s{\"text\":\"卖点%d-%d\",\"evidence\":\"检测报告\"}", (j > 1 ? "," : ""), i, j;
    printf "]}" }
  print "]}" }' > "$line"
run() { "$tool" < "$line"; }
# Run in the background subshell of kill_mid_way, exec makes its pid the tool's.
run_exec() { exec "$tool" < "$line"; }

# Whole: no live product, or 1,000 with 20 live points each.
half_imports() {
  sqlite3 "$db" "SELECT (SELECT COUNT(*) FROM product WHERE deleted_at IS NULL) NOT IN (0, 1000) OR
    (SELECT COUNT(*) FROM product_point pt JOIN product p ON p.id = pt.product_id
     WHERE p.deleted_at IS NULL AND pt.deleted_at IS NULL) <> 20 * (SELECT COUNT(*) FROM product WHERE deleted_at IS NULL)"
}
# The library's cap allows one whole import at a time: a completed one is
# removed, and removed for good so that the database stays its first size.
clear_library() {
  sqlite3 "$db" "DELETE FROM product_point; DELETE FROM product"
}

out=$(run) || fail "first import: $out"
case $out in *'"products":1000,"points":20000'*) ;; *) fail "first import: ${out:0:300}" ;; esac
[ "$(half_imports)" = 0 ] || fail "first import is not whole"
# The kills fall within the span of an import on the database as it is now:
# the first one also made the database, and would stretch the span past it.
clear_library
timed_run "second import" run
completed=0
# Each round starts on an empty library.
whole_or_none() {
  [ "$(half_imports)" = 0 ] || fail "round $1 (kill after ${delay} ms): a half import is visible"
  [ "$(sqlite3 "$db" "SELECT COUNT(*) FROM product WHERE deleted_at IS NULL")" = 0 ] || completed=$((completed + 1))
  clear_library
}
clear_library
kill_rounds whole_or_none run_exec
echo "ok ($rounds kills within ${span_ms} ms, $completed imports completed)"
