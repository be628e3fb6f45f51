#!/usr/bin/env bash
# The chapter list of a 3,000-chapter work (3,000 characters each) end to end:
# `list_chapters` through `scrivane --headless`'s command channel (one curl
# process per call) against `sqlite3 -json` running the same query on the
# same database (one process per call), in turn, in the same run.
#
#   bench/list_chapters.sh [build/bin] [runs]
#
# Prints the median and spread of each and the ratio of the medians, the
# channel's floor (a small command sent 200 times on one kept-alive
# connection), and the server's resident memory after the runs and after it
# has been idle.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
runs=${2:-15}
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work HOME=$work
db=$work/com.scrivane.app/app.db

project=$("$bin/scrivane-invoke" create_project '{"input":{"title":"长篇","summary":"","genre":"玄幻","status":"连载中"}}' |
  tail -1 | sed -n 's/.*"data":\([0-9]*\).*/\1/p')
[ -n "$project" ] || { echo "create_project gave no id" >&2; exit 1; }
# One transaction: 3,000 chapters, each 111 times a 27-character line plus 3 more.
line='夜色沉沉，少年推开山门，风从谷底卷上来，吹动他的衣角。'
sqlite3 "$db" "BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO chapter (project_id, volume, title, content, word_count, order_index)
SELECT $project, '第' || ((i - 1) / 100 + 1) || '卷', '第' || i || '章',
       replace(printf('%.111c', 'x'), 'x', '$line') || '字字' || char(10), 3000, i FROM n;
COMMIT;"

"$bin/scrivane" --headless >"$work/first" 2>"$work/log" &
server=$!
for _ in $(seq 100); do [ -s "$work/first" ] && break; sleep 0.05; done
url=$(sed -n 's/.*"url":"\(http:[^?]*\)?.*/\1/p' "$work/first")
token=$(sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p' "$work/first")
body="{\"cmd\":\"list_chapters\",\"args\":{\"projectId\":$project}}"
host=${url#http://}; host=${host%/}
query=$(printf '%s' "SELECT id, project_id, volume, title, content, word_count, order_index, outline, summary, \
created_at, updated_at FROM chapter WHERE project_id = $project AND deleted_at IS NULL ORDER BY order_index ASC, id ASC")

channel() {
  curl -sS --compressed -o "$work/out$BASHPID" -H "Host: $host" -H "X-Scrivane-Token: $token" \
    -H 'Content-Type: application/json' --data-binary "$body" "${url}__scrivane/invoke"
}
bare() { sqlite3 -json "$db" "$query" >"$work/bare"; }
now() { date +%s%N; }

channel
reply=$work/out$BASHPID
bytes=$(wc -c <"$reply")
grep -q '^{"ok":true,"data":\[' "$reply" || { echo "the channel did not answer the list" >&2; head -c 300 "$reply" >&2; exit 1; }
a=() b=()
for _ in $(seq "$runs"); do
  t=$(now); channel; a+=($(( ($(now) - t) / 1000 )))
  t=$(now); bare; b+=($(( ($(now) - t) / 1000 )))
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
spread() { printf '%s\n' "$@" | sort -n | awk 'NR==1{lo=$1} {hi=$1} END {printf "%.1f–%.1f", lo/1000, hi/1000}'; }
ma=$(median "${a[@]}") mb=$(median "${b[@]}")
# The floor of one request: a small command, 200 times on one connection
# kept alive (curl reuses it across --next), timed by curl per transfer.
small='{"cmd":"get_config","args":{"key":"theme"}}'
calls=()
for i in $(seq 200); do
  [ "$i" = 1 ] || calls+=(--next)
  calls+=(-sS -o /dev/null -w '%{time_total}\n' -H "Host: $host" -H "X-Scrivane-Token: $token"
    -H 'Content-Type: application/json' --data-binary "$small" "${url}__scrivane/invoke")
done
curl "${calls[@]}" >"$work/small"
floor=$(sort -n "$work/small" | awk '{v[NR]=$1} END {printf "p50 %.2f ms, p90 %.2f ms, max %.2f ms", v[int((NR+1)/2)]*1000, v[int(NR*0.9)]*1000, v[NR]*1000}')
rss() { awk '/VmRSS/ {printf "%.0f MB", $2/1024}' "/proc/$server/status"; }
printf 'list_chapters, 3,000 chapters, %s bytes, %s runs each\n' "$bytes" "$runs"
div() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
printf '  channel (curl)  median %8s ms  (%s)\n' "$(div "$ma" 1000)" "$(spread "${a[@]}")"
printf '  sqlite3 -json   median %8s ms  (%s)\n' "$(div "$mb" 1000)" "$(spread "${b[@]}")"
printf '  ratio channel / sqlite3: %s\n' "$(div "$ma" "$mb")"
printf '  get_config on one kept-alive connection, 200 calls: %s\n' "$floor"
printf '  server RSS after the runs: %s' "$(rss)"
sleep 3
printf ', after 3 s idle: %s\n' "$(rss)"
# The page's case: the first list after the server has been idle and has
# returned its freed memory, so that the answer's pages are fresh again.
c=()
for _ in 1 2 3 4 5; do
  sleep 2.5
  t=$(now); channel; c+=($(( ($(now) - t) / 1000 )))
done
printf '  first call after 2.5 s idle, 5 times: median %s ms (%s)\n' "$(div "$(median "${c[@]}")" 1000)" "$(spread "${c[@]}")"
# 200 more calls from 8 connections at once, as a page with several open
# requests makes them.
callers=()
for i in $(seq 8); do
  (for _ in $(seq 25); do channel; done) &
  callers+=($!)
done
wait "${callers[@]}"
printf '  after 200 calls from 8 connections: %s' "$(rss)"
sleep 3
printf ', after 3 s idle: %s\n' "$(rss)"
