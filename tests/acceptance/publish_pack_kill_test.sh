#!/usr/bin/env bash
# A publish pack shows under its final name whole or not at all: the command
# tool is killed with SIGKILL at random moments of writing a pack with a
# 32 MB film, 30 times; after each kill every folder under a pack's name
# holds exactly the film copy, the note and the shot list, the copy equal to
# the film. Only the hidden folders of unfinished packs may be left beside,
# and the next whole export removes them.
set -euo pipefail
default_rounds=30
. "$(dirname "$0")/kill_mid_way.sh"
dest=$XDG_DATA_HOME/out
mkdir -p "$dest"

"$tool" create_project '{"input":{"title":"断电测试"}}' >/dev/null || fail "create_project"
sqlite3 "$db" "INSERT INTO chapter (project_id, title, order_index, content) VALUES (1, '第一章', 0, '雨夜。')"
mkdir -p "$data/storyboard_films/1"
film=$data/storyboard_films/1/film.mp4
head -c 32M /dev/urandom > "$film"
sqlite3 "$db" "INSERT INTO film_task (project_id, chapter_id, status, result_path)
  VALUES (1, 1, 'done', 'storyboard_films/1/film.mp4')"
args="{\"projectId\":1,\"chapterId\":1,\"destDir\":\"$dest\"}"

# Every folder under a pack's name is whole; leftovers are hidden.
check_packs() {
  local dir names
  for dir in "$dest"/*; do
    [ -e "$dir" ] || continue
    [[ $(basename "$dir") =~ _发布清单_[0-9]{8}-[0-9]{6}(_[0-9]+)?$ ]] || fail "$1: unexpected $(basename "$dir")"
    names=$(cd "$dir" && ls | sort | tr '\n' ' ')
    [ "$names" = "分镜清单.csv 发布说明.md 成片.mp4 " ] || fail "$1: $(basename "$dir") holds $names"
    cmp -s "$film" "$dir/成片.mp4" || fail "$1: the film copy in $(basename "$dir") differs"
  done
}

timed_run "first pack" "$tool" export_publish_pack "$args"
check_packs "first pack"
done_packs=0 left=0
packs_whole() {
  check_packs "round $1 (kill after ${delay} ms)"
  # Space on the disk: finished packs go before the next round; what the
  # kills left stays for the next exports to clear.
  done_packs=$(( done_packs + $(find "$dest" -mindepth 1 -maxdepth 1 -not -name '.*' | wc -l) ))
  find "$dest" -mindepth 1 -maxdepth 1 -not -name '.*' -exec rm -rf {} +
  left=$(( left + $(find "$dest" -mindepth 1 -maxdepth 1 -name '.*' | wc -l) ))
}
kill_rounds packs_whole "$tool" export_publish_pack "$args"
"$tool" export_publish_pack "$args" >/dev/null || fail "the last pack"
check_packs "the last pack"
hidden=$(find "$dest" -mindepth 1 -maxdepth 1 -name '.*' | wc -l)
[ "$hidden" -eq 0 ] || fail "the last pack left $hidden hidden folders of killed exports"
echo "ok ($rounds kills within ${span_ms} ms: $done_packs packs finished; hidden folders seen after the rounds: $left in all, none after the last pack)"
