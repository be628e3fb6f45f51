#!/usr/bin/env bash
# Dubbing as a user tries it: scrivane-invoke against a fake speech service
# on loopback, audio files made by the system's ffmpeg, and sqlite3 on the
# database. Usage: dub_invoke_test.sh SCRIVANE_INVOKE FAKE_TTS_SERVICE
set -euo pipefail
tool=$1
fake=$2
. "$(dirname "$0")/tool_env.sh"
files=$XDG_DATA_HOME/files
mkdir -p "$files"

# The fake service; sets $openai, $volcano and $chat.
fifo=$XDG_DATA_HOME/fifo
mkfifo "$fifo"
"$fake" --chat-reply "Alex。" < /dev/null > "$fifo" &
pids+=($!)
read -r openai volcano chat < "$fifo"
rm -f "$fifo"

"$tool" get_all_config '{}' > /dev/null
# The catalogue without any TTS provider is the CosyVoice list.
out=$("$tool" list_tts_voices '{}')
[ "$(printf '%s' "$out" | grep -o '"gender"' | wc -l)" = 8 ] || fail "catalogue: $out"

provider() {  # kind name endpoint model
  "$tool" create_provider "{\"input\":{\"name\":\"$2\",\"endpoint\":\"$3\",\"model\":\"$4\",\"kind\":\"$1\",\"enabled\":true,\"api_key\":\"sk-1\",\"extra\":\"{\\\"appid\\\":\\\"a1\\\"}\"}}" > /dev/null \
    || fail "create_provider $2"
}
provider tts 配音 "$openai" FunAudioLLM/CosyVoice2-0.5B
provider chat 聊天 "$chat" m

sql "INSERT INTO project (title) VALUES ('断剑'); INSERT INTO chapter (project_id, title) VALUES (1, '雨夜');
     INSERT INTO character (project_id, name, role, voice_id) VALUES (1, '林夜', '主角', 'alex'), (1, '老者', '配角', '');
     INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, narration, dialogue, speaker, characters)
       VALUES (1, 1, 1, 0, '雨夜。', '站住', '林夜', '[\"林夜\"]'),
              (1, 1, 2, 1, '', '你是谁', '老者', '[\"老者\",\"小红\"]'),
              (1, 1, 3, 2, '', '走吧', '', '[\"老者\"]');"

# One shot: a done "tts" row with an mp3 that ffprobe reads, and its events.
out=$("$tool" generate_shot_audio '{"shotId":1}') || fail "shot: $out"
grep -q '"phase":"submit"' <<<"$out" || fail "no submit event: $out"
grep -q '"kind":"tts","phase":"done"' <<<"$out" || fail "no done event: $out"
row=$(sql "SELECT kind || ' ' || status || ' ' || (provider_id = (SELECT id FROM api_provider WHERE kind = 'tts'))
            FROM media_task WHERE shot_id = 1")
[ "$row" = "tts done 1" ] || fail "row: $row"
audio=$data/$(sql "SELECT result_path FROM media_task WHERE shot_id = 1")
case $audio in *.mp3) ;; *) fail "not an mp3 name: $audio" ;; esac
ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$audio" | grep -q mp3 || fail "not mp3: $audio"

# The model that speaks GLM gets wav.
sql "UPDATE api_provider SET model = 'GLM-TTS' WHERE kind = 'tts'"
out=$("$tool" generate_shot_audio '{"shotId":1}') || fail "glm: $out"
sql "SELECT result_path FROM media_task ORDER BY id DESC LIMIT 1" | grep -q '\.wav$' || fail "glm not wav"
[ "$(printf '%s' "$("$tool" list_tts_voices '{}')" | grep -o '"gender"' | wc -l)" = 6 ] || fail "glm catalogue"
sql "UPDATE api_provider SET model = 'FunAudioLLM/CosyVoice2-0.5B' WHERE kind = 'tts'"

# The AI recommendation: alex is taken by 林夜, so the other male voice comes.
out=$("$tool" recommend_character_voice '{"characterId":2}')
[ "$out" = '{"ok":true,"data":"benjamin"}' ] || fail "recommend: $out"

# A chapter with voices missing: refused, naming them in order, nothing dubbed.
rows=$(sql "SELECT COUNT(*) FROM media_task")
out=$("$tool" generate_chapter_audios '{"chapterId":1,"allowUnconfigured":false}') && fail "missing voices passed"
grep -q '"code":"VOICE_NOT_CONFIGURED","message":"以下出场角色未在设定集配置音色：老者、小红"' <<<"$out" \
  || fail "voice error: $out"
[ "$(sql "SELECT COUNT(*) FROM media_task")" = "$rows" ] || fail "refused batch wrote rows"

# Dubbed anyway, with the stamp and shot id in each name.
out=$("$tool" generate_chapter_audios '{"chapterId":1,"allowUnconfigured":true}') || fail "batch: $out"
tail -1 <<<"$out" | grep -q '"skipped_shot_ids":\[\]' || fail "batch answer: $out"
for s in 1 2 3; do
  sql "SELECT result_path FROM media_task WHERE shot_id = $s AND status = 'done' ORDER BY id DESC LIMIT 1" \
    | grep -Eq "^storyboard_audios/1/1/shot_${s}_[0-9]{14}_${s}\.mp3$" || fail "batch file of shot $s"
done
grep -q '"data":null' <<<"$("$tool" cancel_chapter_audios '{"chapterId":1}')" || fail "cancel"

# Own audio: probe, import and the batch import's refusals.
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=440:duration=2.5 -c:a libmp3lame -b:a 64k "$files/a.mp3"
cp "$files/a.mp3" "$files/mp3named.wav"
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=duration=1 -f aiff "$files/aiff.wav"
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=duration=1 "$files/whole.wav"
head -c 4000 "$files/whole.wav" > "$files/cut.wav"
truncate -s 209715201 "$files/big.mp3"
out=$("$tool" probe_audio_files "{\"paths\":[\"$files/a.mp3\",\"$files/big.mp3\",\"$files/cut.wav\",\"$files/aiff.wav\",\"$files/mp3named.wav\"]}")
grep -q '"ok":true,"duration_ms":2500,"ext":"mp3"' <<<"$out" || fail "probe mp3: $out"
grep -q '音频文件过大（200.1 MiB，上限 200 MiB）' <<<"$out" || fail "probe size: $out"
grep -q 'WAV 文件不完整' <<<"$out" || fail "probe cut: $out"
grep -q '音频格式不受支持（识别为 AIFF）' <<<"$out" || fail "probe aiff: $out"
out=$("$tool" import_shot_audio "{\"shotId\":2,\"srcPath\":\"$files/mp3named.wav\"}") || fail "import: $out"
grep -q '"provider_id":null' <<<"$out" || fail "import row: $out"
sql "SELECT result_path FROM media_task ORDER BY id DESC LIMIT 1" | grep -Eq '^storyboard_audios/1/1/shot_2_[0-9]{14}_import\.mp3$' \
  || fail "import name"
out=$("$tool" import_chapter_audios "{\"chapterId\":1,\"srcPaths\":[\"$files/a.mp3\",\"$files/aiff.wav\",\"$files/a.mp3\",\"$files/a.mp3\"]}")
[ "$(printf '%s' "$out" | grep -o '"shot_id"' | wc -l)" = 3 ] || fail "chapter import: $out"
# Every shot's newest dubbing is the user's (shot 2 from the single import):
# the batch skips them all, without a voice check.
out=$("$tool" generate_chapter_audios '{"chapterId":1,"allowUnconfigured":false}') || fail "skip batch: $out"
grep -q '"skipped_shot_ids":\[1,2,3\]' <<<"$out" || fail "skips: $out"
echo "dubbing acceptance: ok"
