#!/usr/bin/env bash
# The chapter film as a user tries it: scrivane-invoke with the system's
# ffmpeg and ffprobe, sqlite3 on the database. Then builds killed with
# SIGKILL mid-way: their ffmpeg dies with them, and the next start fails their
# rows with the exit text and removes their work folders and half-made films.
# Usage: film_invoke_test.sh SCRIVANE_INVOKE [KILLS]
set -euo pipefail
tool=$1
kills=${2:-3}
. "$(dirname "$0")/tool_env.sh"

"$tool" get_all_config '{}' > /dev/null
sql "INSERT INTO project (title) VALUES ('断剑'); INSERT INTO chapter (project_id, title) VALUES (1, '雨夜');"
two_clip_shots

started=$(date +%s%N)
out=$("$tool" generate_chapter_film '{"projectId":1,"chapterId":1,"transition":"none"}') || fail "film: $out"
build_ms=$(( ($(date +%s%N) - started) / 1000000 ))
for step in '"phase":"mux","current":0,"total":2' '"phase":"mux","current":1,"total":2' \
            '"phase":"concat","current":2,"total":2' '"phase":"done","current":2,"total":2'; do
  grep -qF "$step" <<<"$out" || fail "no $step event: $out"
done
[ "$(sql "SELECT status FROM film_task WHERE id = 1")" = done ] || fail "task 1 not done"
film=$data/$(sql "SELECT result_path FROM film_task WHERE id = 1")
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets,width,height \
  -of csv=p=0 "$film")
[ "$frames" = "1080,1920,150" ] || fail "film is $frames, not 1080×1920 with 150 frames"
"$tool" export_chapter_film "{\"chapterId\":1,\"dest\":\"$XDG_DATA_HOME/out.mp4\"}" > /dev/null || fail "export"
cmp -s "$film" "$XDG_DATA_HOME/out.mp4" || fail "the export differs from the film"

# A cover from a local picture whose path is longer than a short string.
pic=$XDG_DATA_HOME/本地图片/一个相当长的文件夹名字/another-long-folder-name-for-the-cover/picture.png
mkdir -p "$(dirname "$pic")"
ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=blue:s=180x320 -frames:v 1 "$pic"
[ "${#pic}" -ge 80 ] || fail "picture path too short: $pic"
out=$("$tool" generate_film_cover "{\"req\":{\"project_id\":1,\"source\":\"file\",\"file_path\":\"$pic\"}}") \
  || fail "cover from a local picture: $out"
rel=$(printf '%s' "$out" | sed -n 's/.*"rel_path":"\([^"]*\)".*/\1/p')
[ -n "$rel" ] && [ -s "$data/$rel" ] || fail "no cover file: $out"

# Processes still running with the data folder in their arguments (the
# bracket keeps grep from finding its own).
left_running() {
  grep -alsE -- "${data%/*}/[c]om.scrivane.app/" /proc/[0-9]*/cmdline | sed 's|/proc/\([0-9]*\)/cmdline|\1|' || true
}
for round in $(seq 1 "$kills"); do
  "$tool" generate_chapter_film '{"projectId":1,"chapterId":1}' > /dev/null 2>&1 &
  pid=$!
  id=""
  for _ in $(seq 1 400); do
    id=$(sql "SELECT id FROM film_task WHERE status = 'running'" 2>/dev/null || true)
    [ -n "$id" ] && [ -d "$data/film_work/$id" ] && break
    sleep 0.02
  done
  [ -n "$id" ] || fail "round $round: the build never ran"
  # Anywhere in the build, the final join and the music mix included.
  delay=$(( RANDOM % (build_ms + 1) ))
  sleep "$(awk -v ms="$delay" 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for _ in $(seq 1 250); do
    [ -z "$(left_running)" ] && break
    sleep 0.02
  done
  left=$(left_running)
  [ -z "$left" ] || fail "round $round (killed after $delay ms): still running: $left"
  "$tool" list_film_tasks '{"chapterId":1}' > /dev/null || fail "restart"
  row=$(sql "SELECT status || '|' || ifnull(error, '') FROM film_task WHERE id = $id")
  if [ "$row" != "done|" ]; then
    [ "$row" = "failed|应用已退出，渲染未完成" ] || fail "round $round: task $id is $row"
  fi
  [ ! -e "$data/film_work/$id" ] || fail "round $round: film_work/$id left behind"
  for f in "$data"/storyboard_films/1/1/film_*.mp4; do
    [ -e "$f" ] || continue
    rel=${f#"$data/"}
    [ "$(sql "SELECT count(*) FROM film_task WHERE result_path = '$rel'")" = 1 ] \
      || fail "round $round (killed after $delay ms): half film $rel left behind"
  done
done
echo "ok ($kills builds killed and repaired)"
