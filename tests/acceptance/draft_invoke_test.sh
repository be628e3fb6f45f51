#!/usr/bin/env bash
# The video-editor draft as a user makes it: scrivane-invoke with the drafts
# folder named by JIANYING_DRAFTS_DIR, media made by ffmpeg, rows by sqlite3.
# Usage: draft_invoke_test.sh SCRIVANE_INVOKE
set -euo pipefail
tool=$1
. "$(dirname "$0")/tool_env.sh"
export HOME=$XDG_DATA_HOME

"$tool" get_all_config '{}' > /dev/null
sql "INSERT INTO project (title) VALUES ('断剑'); INSERT INTO chapter (project_id, title) VALUES (1, '雨夜');"
mkdir -p "$data/storyboard_images/1" "$data/storyboard_videos/1" "$data/storyboard_audios/1"
ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=red:s=96x160 -frames:v 1 "$data/storyboard_images/1/a.png"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=96x160:rate=10 -t 2 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p "$data/storyboard_videos/1/a.mp4"
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=sample_rate=8000 -t 3 "$data/storyboard_audios/1/a.wav"
sql "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type, status, image_path, dialogue)
     VALUES (1, 1, 1, 0, '中景', 'done', 'storyboard_images/1/a.png', '你好'),
            (1, 1, 2, 1, '远景', 'pending', NULL, '')"
sql "INSERT INTO media_task (shot_id, kind, status, result_path) VALUES
     (1, 'video', 'done', 'storyboard_videos/1/a.mp4'), (1, 'tts', 'done', 'storyboard_audios/1/a.wav')"

# Nowhere to write: the answer says where to set the folder.
out=$("$tool" export_chapter_jianying_draft '{"chapterId":1}') && fail "no drafts folder: $out"
grep -q 'JIANYING_DRAFTS_DIR' <<<"$out" || fail "not-found text: $out"

export JIANYING_DRAFTS_DIR=$XDG_DATA_HOME/drafts
mkdir -p "$JIANYING_DRAFTS_DIR"
out=$("$tool" export_chapter_jianying_draft '{"chapterId":1}') || fail "export: $out"
grep -q '"included":1,"total":2' <<<"$out" || fail "counts: $out"
dir=$JIANYING_DRAFTS_DIR/墨川书坊_ch1
[ -f "$dir/draft_content.json" ] && [ -f "$dir/draft_meta_info.json" ] || fail "files missing in $dir"
[ -f "$dir/materials/freeze_1.png" ] || fail "no freeze frame from the 2 s clip under 3 s of dubbing"
python3 - "$dir/draft_content.json" <<'PY' || fail "document"
import json, sys
doc = json.load(open(sys.argv[1]))
names = [t["name"] for t in doc["tracks"]]
assert names == ["画面轨", "配音轨", "字幕轨"], names
assert doc["duration"] == 3000000, doc["duration"]
pic = [(s["target_timerange"]["start"], s["target_timerange"]["duration"]) for s in doc["tracks"][0]["segments"]]
assert pic == [(0, 2000000), (2000000, 1000000)], pic
PY

out=$("$tool" export_chapter_jianying_draft '{"chapterId":1,"draftName":"a/b"}') && fail "a/b accepted: $out"
grep -q '"code":"INVALID_INPUT"' <<<"$out" || fail "a/b: $out"
echo "draft invoke: ok"
