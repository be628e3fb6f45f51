#!/usr/bin/env bash
# Shot clips as a user tries them: scrivane-invoke against a fake video
# service on loopback, the system's ffmpeg and ffprobe, and sqlite3 on the
# database. Usage: video_invoke_test.sh SCRIVANE_INVOKE FAKE_VIDEO_SERVICE
set -euo pipefail
tool=$1
fake=$2
. "$(dirname "$0")/tool_env.sh"
export SCRIVANE_VIDEO_POLL=5,20

# A fake service with these options; sets $endpoint and $extra.
serve() {
  local fifo=$XDG_DATA_HOME/fifo.$RANDOM
  mkfifo "$fifo"
  "$fake" "$@" < /dev/null > "$fifo" &
  pids+=($!)
  read -r endpoint extra < "$fifo"
  rm -f "$fifo"
}
# Points the one video provider at the current fake service.
use_service() {
  sql "DELETE FROM api_provider WHERE kind = 'video'"
  local input
  input=$(printf '{"input":{"name":"视频","endpoint":"%s","model":"m","kind":"video","enabled":true,"api_key":"sk-1","extra":%s}}' \
    "$endpoint" "$(printf '%s' "$extra" | sed 's/"/\\"/g; s/^/"/; s/$/"/')")
  "$tool" create_provider "$input" > /dev/null || fail "create_provider"
}
last_task() { sql "SELECT MAX(id) FROM media_task"; }
status_of() { sql "SELECT status FROM media_task WHERE id = $1"; }

# A work, a chapter and two shots with pictures.
"$tool" get_all_config '{}' > /dev/null
sql "INSERT INTO project (title) VALUES ('断剑'); INSERT INTO chapter (project_id, title) VALUES (1, '雨夜');"
mkdir -p "$data/storyboard_images/1/1"
ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=red:s=96x160 -frames:v 1 "$data/storyboard_images/1/1/a.png"
for i in 0 1; do
  sql "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type, status, image_path)
       VALUES (1, 1, $((i + 1)), $i, '中景', 'done', 'storyboard_images/1/1/a.png')"
done

# One clip: pending → running → done, the file probes as a video.
serve --running 2
use_service
out=$("$tool" generate_shot_video '{"shotId":1}') || fail "generate: $out"
grep -q '"phase":"done"' <<<"$out" || fail "no done event: $out"
id=$(last_task)
[ "$(status_of "$id")" = done ] || fail "single: $(status_of "$id")"
clip=$data/$(sql "SELECT result_path FROM media_task WHERE id = $id")
ffprobe -v error -select_streams v:0 -show_entries stream=codec_type -of csv=p=0 "$clip" | grep -q video \
  || fail "not a video: $clip"

# Always running: "timeout", the row stays running (and is resumed below).
serve --always-running
use_service
out=$("$tool" generate_shot_video '{"shotId":2}') || fail "generate: $out"
grep -q '"phase":"timeout"' <<<"$out" || fail "no timeout: $out"
stuck=$(last_task)
[ "$(status_of "$stuck")" = running ] || fail "timeout row: $(status_of "$stuck")"

# A stop while it polls. The polls last long enough (3 s) that the stop
# always comes first, however slow the machine; the task resumed at start-up
# (shot 2) polls beside it, so the row is found by its shot.
out=$(printf 'generate_shot_video {"shotId":1}\ncancel_shot_video {"shotId":1}\n' | SCRIVANE_VIDEO_POLL=5,600 "$tool")
[ "$(sql "SELECT error FROM media_task WHERE shot_id = 1 ORDER BY id DESC LIMIT 1")" = 已取消 ] || fail "cancel: $out"

# Refused for content safety, and a clip that cannot be fetched.
serve --refuse "input image sensitive content"
use_service
"$tool" generate_shot_video '{"shotId":1}' > /dev/null && fail "refusal answered ok"
sql "SELECT error FROM media_task WHERE id = $(last_task)" | grep -q '^首帧或提示词被内容安全审核拦截' || fail "refusal text"
serve --clip-missing
use_service
out=$("$tool" generate_shot_video '{"shotId":1}')
[ "$(status_of "$(last_task)")" = running ] || fail "404 row"

# Restart: the running tasks are finished, a pending one without an outside
# id fails.
serve
use_service
sql "UPDATE media_task SET provider_id = (SELECT id FROM api_provider WHERE kind = 'video') WHERE status = 'running'"
sql "INSERT INTO media_task (shot_id, kind, status) VALUES (2, 'video', 'pending')"
never=$(last_task)
"$tool" list_chapter_media_tasks '{"chapterId":1}' > /dev/null
[ "$(status_of "$stuck")" = done ] || fail "resume: $(status_of "$stuck")"
[ "$(sql "SELECT result_path FROM media_task WHERE id = $stuck")" = "storyboard_videos/1/1/shot_2_resume$stuck.mp4" ] \
  || fail "resume path"
[ -s "$data/storyboard_videos/1/1/shot_2_resume$stuck.mp4" ] || fail "resume file"
[ "$(sql "SELECT status || ' ' || error FROM media_task WHERE id = $never")" = "failed 未提交成功，无法续跑" ] \
  || fail "never submitted"

# Batch: an all-imported chapter skips every shot and writes no rows.
cp "$clip" "$XDG_DATA_HOME/CLIP.MOV"
printf 'hello' > "$XDG_DATA_HOME/fake.mp4"
"$tool" import_shot_video "{\"shotId\":1,\"srcPath\":\"$XDG_DATA_HOME/fake.mp4\"}" > /dev/null && fail "text accepted"
out=$("$tool" import_chapter_videos "{\"chapterId\":1,\"srcPaths\":[\"$XDG_DATA_HOME/CLIP.MOV\",\"$XDG_DATA_HOME/CLIP.MOV\"]}")
[ "$out" = '{"ok":true,"data":2}' ] || fail "import: $out"
rows=$(sql "SELECT COUNT(*) FROM media_task")
out=$("$tool" generate_chapter_videos '{"chapterId":1,"overwrite":false}')
[ "$out" = '{"ok":true,"data":{"skipped_shot_ids":[1,2]}}' ] || fail "batch: $out"
[ "$(sql "SELECT COUNT(*) FROM media_task")" = "$rows" ] || fail "batch wrote rows"

# Still: 0.5 s asks for the shortest clip, 2 s.
out=$("$tool" generate_shot_still_video '{"shotId":1,"duration":0.5}') || fail "still: $out"
still=$data/$(sql "SELECT result_path FROM media_task WHERE id = $(last_task)")
d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$still")
awk -v d="$d" 'BEGIN { exit !(d > 1.9 && d < 2.1) }' || fail "still duration $d"

# Long: 12 s is three segments joined into one.
out=$("$tool" generate_shot_video_long '{"shotId":1,"targetSecs":12}') || fail "long: $out"
long=$data/$(sql "SELECT result_path FROM media_task WHERE id = $(last_task)")
d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$long")
awk -v d="$d" 'BEGIN { exit !(d > 14.5 && d < 15.5) }' || fail "long duration $d"
echo "video acceptance: ok"
