#!/usr/bin/env bash
# One running program per data folder, with a chapter film under way: beside
# a headless run that builds it, the command tool answers a read without the
# start-up repairs and a second headless run is refused, while the film
# finishes in its work folder and the endpoint file keeps naming the running
# program. Then the film in the command tool and the program started beside
# it, and a program killed with SIGKILL that leaves no lock behind. The
# note file beside the hold is removed and replaced under the running film.
# The film's ffmpeg waits at a gate (a wrapper as the data folder's own
# ffmpeg), so the other processes come while the build runs on any machine.
# Usage: one_program_test.sh SCRIVANE SCRIVANE_INVOKE
set -euo pipefail
bin=$1 tool=$2
. "$(dirname "$0")/tool_env.sh"
export HOME=$XDG_DATA_HOME
tmp=$XDG_DATA_HOME
gate=$tmp/gate
# A failed run leaves no build waiting at the gate nor a program behind it.
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$XDG_DATA_HOME"
}

# wait_for WHAT COMMAND...: polls until the command succeeds; a generous
# bound only turns a hang into a failure.
wait_for() {
  local what=$1 end=$(( $(date +%s) + 240 ))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$end" ] || fail "waited in vain for $what"
    sleep 0.05
  done
}
# start NAME: a headless run in the background ($pid), its first line in $first.
start() {
  exec 3< <("$bin" --headless 2>"$tmp/err-$1")
  pid=$!
  pids+=("$pid")
  IFS= read -r -t 240 first <&3 || fail "$1: no first line: $(cat "$tmp/err-$1")"
  exec 3<&-
}
# Whether the process runs (an exited child not yet waited for does not).
alive() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status"; }
stop() { kill -TERM "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
endpoint_url() { sed -n 's/.*"url": "\([^"]*\)".*/\1/p' "$data/mcp-rpc.json"; }
endpoint_token() { sed -n 's/.*"token": "\([^"]*\)".*/\1/p' "$data/mcp-rpc.json"; }
# Whether the endpoint file's program answers a call with the file's token.
endpoint_answers() {
  [ "$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $(endpoint_token)" \
    -H 'Content-Type: application/json' --data-binary '{"tool":"list_projects","args":{}}' "$(endpoint_url)")" = 200 ]
}
film_row() { sql "SELECT status || '|' || ifnull(error, '') FROM film_task WHERE id = $1"; }
# The film's work folder as the build left it so far, with its files.
work_folder() { [ -d "$data/film_work/$1" ] && find "$data/film_work/$1" | sort; }
# The build that is held at the gate: its task id.
held_build() {
  wait_for "the film build at the gate" test -e "$tmp/in-build"
  id=$(sql "SELECT id FROM film_task WHERE status = 'running'")
  [ -n "$id" ] && [ -d "$data/film_work/$id" ] || fail "no running build with a work folder: $(sql 'SELECT * FROM film_task')"
}
# A second headless run on the folder: refused with the text, never started.
refused_program() {
  "$bin" --headless >"$tmp/second-out" 2>"$tmp/second-err" &
  local second=$! rc=0
  pids+=("$second")
  settled() { ! alive "$second" || [ -s "$tmp/second-out" ]; }
  wait_for "the second headless run to end or start" settled
  if [ -s "$tmp/second-out" ]; then
    stop "$second"
    fail "a second headless run started on the folder: $(cat "$tmp/second-out")"
  fi
  wait "$second" || rc=$?
  [ "$rc" != 0 ] || fail "the refused run exited 0"
  grep -q "正在使用数据目录 $data：同一个数据目录同时只能运行一个 Scrivane，请先退出它再启动" "$tmp/second-err" ||
    fail "refusal: $(cat "$tmp/second-err")"
}

"$tool" get_all_config '{}' >/dev/null
sql "INSERT INTO project (title) VALUES ('断剑'); INSERT INTO chapter (project_id, title) VALUES (1, '雨夜');"
clip_shots "$data" 3 360x640 1
real_ffmpeg=$(command -v ffmpeg)
mkdir -p "$data/bin"
cat >"$data/bin/ffmpeg" <<EOF
#!/bin/sh
case "\$PWD \$*" in
  *film_work*)
    : >"$tmp/in-build"
    while [ ! -e "$gate" ]; do [ -d "$data" ] || exit 1; sleep 0.05; done ;;
esac
exec "$real_ffmpeg" "\$@"
EOF
chmod +x "$data/bin/ffmpeg"

# The film in the program, through its command channel.
start first
program=$pid
page=$(sed -n 's/.*"url":"\([^"?]*\)\/?.*/\1/p' <<<"$first")
secret=$(sed -n 's/.*"token":"\([^"]*\)".*/\1/p' <<<"$first")
curl -s -H "X-Scrivane-Token: $secret" -H 'Content-Type: application/json' \
  --data-binary '{"cmd":"generate_chapter_film","args":{"projectId":1,"chapterId":1,"transition":"none"}}' \
  "$page/__scrivane/invoke" >"$tmp/film-reply" &
film=$!
pids+=("$film")
held_build
folder=$(work_folder "$id")
endpoint=$(cat "$data/mcp-rpc.json")
endpoint_answers || fail "the program's endpoint does not answer"

out=$("$tool" list_projects '{}') || fail "list_projects beside the program: $out"
grep -q '"title":"断剑"' <<<"$out" || fail "list_projects: $out"
[ "$(film_row "$id")" = "running|" ] || fail "after the command tool the film is $(film_row "$id")"
[ "$(work_folder "$id")" = "$folder" ] || fail "the command tool touched the work folder: $(work_folder "$id")"

refused_program
[ "$(film_row "$id")" = "running|" ] || fail "after a second program the film is $(film_row "$id")"
[ "$(work_folder "$id")" = "$folder" ] || fail "a second program touched the work folder: $(work_folder "$id")"
[ "$(cat "$data/mcp-rpc.json")" = "$endpoint" ] || fail "the endpoint file was rewritten: $(cat "$data/mcp-rpc.json")"
endpoint_answers || fail "the endpoint file no longer names the running program"

# The note beside the hold removed, then replaced by one naming another
# process (what a user does with a "stale lock"): the hold is the folder's
# own, so neither lets a second program in nor leaves a command tool alone.
for tamper in removed replaced; do
  if [ $tamper = removed ]; then rm -f "$data/instance.lock"
  else printf '1\n' >"$tmp/forged-note"; mv "$tmp/forged-note" "$data/instance.lock"; fi
  out=$("$tool" list_projects '{}') || fail "list_projects with the note $tamper: $out"
  refused_program
  grep -q "另一个 Scrivane（进程 $program）" "$tmp/second-err" ||
    fail "with the note $tamper the refusal names no running program: $(cat "$tmp/second-err")"
  [ "$(film_row "$id")" = "running|" ] || fail "with the note $tamper the film is $(film_row "$id")"
  [ "$(work_folder "$id")" = "$folder" ] || fail "with the note $tamper the work folder changed: $(work_folder "$id")"
  [ "$(cat "$data/mcp-rpc.json")" = "$endpoint" ] || fail "with the note $tamper the endpoint file was rewritten"
done

: >"$gate"
wait "$film" || fail "the film's request failed"
grep -q '^{"ok":true' "$tmp/film-reply" || fail "film: $(cat "$tmp/film-reply")"
[ "$(film_row "$id")" = "done|" ] || fail "the film ended $(film_row "$id")"
[ -s "$data/$(sql "SELECT result_path FROM film_task WHERE id = $id")" ] || fail "no film file"
endpoint_answers || fail "the endpoint file names no running program after the film"
stop "$program"

# The film in the command tool, alone on the folder; the program that starts
# beside it leaves the build alone and serves the assistants.
rm -f "$gate" "$tmp/in-build"
"$tool" generate_chapter_film '{"projectId":1,"chapterId":1,"transition":"none"}' >"$tmp/tool-film" &
film=$!
pids+=("$film")
held_build
folder=$(work_folder "$id")
start beside
program=$pid
[ "$(film_row "$id")" = "running|" ] || fail "a program beside the command tool failed its film: $(film_row "$id")"
[ "$(work_folder "$id")" = "$folder" ] || fail "a program beside the command tool touched the work folder"
endpoint_answers || fail "the program beside the command tool does not answer at its endpoint file"
: >"$gate"
wait "$film" || fail "the command tool's film: $(tail -c 300 "$tmp/tool-film")"
[ "$(film_row "$id")" = "done|" ] || fail "the command tool's film ended $(film_row "$id")"

# A program killed with SIGKILL holds nothing: the next one starts and
# writes its own endpoint file.
kill -9 "$program"
wait "$program" 2>/dev/null || true
before=$(cat "$data/mcp-rpc.json")
start after-kill
[ "$(cat "$data/mcp-rpc.json")" != "$before" ] || fail "the program after the kill kept the old endpoint file"
endpoint_answers || fail "the program after the kill does not answer at its endpoint file"
stop "$pid"
echo ok
