#!/usr/bin/env bash
# A full disk is called a full disk: a 20 MB tmpfs under the publish pack's
# folder, under the package import's media folder, (nearly filled) under the
# film build's work folder, as a whole data folder (its log and database on
# it too) and under the folder the assistants' exports write to; an
# assistant's call on a full data disk, which cannot be audited, does not
# run. Each answers "磁盘空间不足" with the folder, nothing half written is
# left there or on the bookshelf, and the program outlives its log's full
# disk. Mounting needs root: without it the test is skipped (exit 77).
# Usage: full_disk_test.sh SCRIVANE_INVOKE [SCRIVANE] (the exports need the program)
set -euo pipefail
tool=$1 bin=${2:-}
. "$(dirname "$0")/tool_env.sh"
mounts=()
pid=
cleanup() {
  local i
  [ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; } || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || true; done
  rm -rf "$XDG_DATA_HOME"
}
small_disk() {
  mkdir -p "$1"
  mount -t tmpfs -o size=20m tmpfs "$1" 2>/dev/null || { echo "skipped: cannot mount a tmpfs here"; exit 77; }
  mounts+=("$1")
}
# The command's whole output must name the full disk at the folder.
expect_full() {
  local what=$1 folder=$2 out=$3
  grep -qF "磁盘空间不足：" <<<"$out" || fail "$what: $out"
  grep -qF "「$folder" <<<"$out" || fail "$what does not name $folder: $out"
}
# Fills the disk of folder $1 up to $2 KB free.
fill_to() {
  local avail
  avail=$(df --output=avail -k "$1" | tail -1)
  head -c $(( (avail - $2) * 1024 )) /dev/zero >> "$1/.filler" 2>/dev/null || true
}

"$tool" get_all_config '{}' >/dev/null
sql "INSERT INTO project (title) VALUES ('满盘'); INSERT INTO chapter (project_id, title, content) VALUES (1, '雨夜', '雨。');"
mkdir -p "$data/storyboard_films/1"
two_clip_shots
head -c 32M /dev/urandom > "$data/storyboard_films/1/film.mp4"
sql "INSERT INTO film_task (project_id, chapter_id, status, result_path)
     VALUES (1, 1, 'done', 'storyboard_films/1/film.mp4')"

# The publish pack: its 32 MB film copy does not fit.
dest=$XDG_DATA_HOME/pack
small_disk "$dest"
out=$("$tool" export_publish_pack "{\"projectId\":1,\"chapterId\":1,\"destDir\":\"$dest\"}" 2>&1) &&
  fail "the pack was written: $out"
expect_full "the publish pack" "$dest" "$out"
[ -z "$(ls -A "$dest")" ] || fail "the publish pack left $(ls -A "$dest")"

# The package import: the package's 32 MB film does not fit in the media folder.
package=$XDG_DATA_HOME/work.zip
"$tool" export_project_package "{\"projectId\":1,\"dest\":\"$package\",\"includeMedia\":true}" >/dev/null ||
  fail "export_project_package"
small_disk "$data/imported_media"
out=$("$tool" import_project_package "{\"src\":\"$package\"}" 2>&1) && fail "the package was imported: $out"
expect_full "the package import" "$data/imported_media" "$out"
[ -z "$(ls -A "$data/imported_media")" ] || fail "the import left $(ls -A "$data/imported_media")"
[ "$(sql "SELECT COUNT(*) FROM project WHERE deleted_at IS NULL")" = 1 ] || fail "a half work is on the bookshelf"
[ "$(sql "SELECT COUNT(*) FROM app_config WHERE key LIKE 'unfinished_import:%'")" = 0 ] || fail "an import is left marked"

# The film build: its work folder has a few kilobytes left.
small_disk "$data/film_work"
head -c 20400K /dev/zero > "$data/film_work/.filler" 2>/dev/null || true
out=$("$tool" generate_chapter_film '{"projectId":1,"chapterId":1,"transition":"none"}' 2>&1) &&
  fail "the film was built: $out"
expect_full "the film build" "$data/film_work" "$out"
task=$(sql "SELECT MAX(id) FROM film_task")
row=$(sql "SELECT status || '|' || ifnull(error, '') FROM film_task WHERE id = $task")
[[ $row == failed\|*磁盘空间不足* ]] || fail "the build's task is $row"
[ "$(ls -A "$data/film_work")" = .filler ] || fail "the build left $(ls -A "$data/film_work")"
[ "$(sql "PRAGMA integrity_check")" = ok ] || fail "integrity_check"

# A data folder with about 700 KB left: its log fills as the film build
# does. The program goes on (each line the log cannot take is dropped) and
# the build fails saying the disk is full; once there is room, the log's
# first line says how many lines it lost.
small=$XDG_DATA_HOME/small
sdata=$small/com.scrivane.app
small_disk "$sdata"
ssql() { sqlite3 "$sdata/app.db" "$@"; }
XDG_DATA_HOME=$small "$tool" get_all_config '{}' >/dev/null
ssql "INSERT INTO project (title) VALUES ('满盘'); INSERT INTO chapter (project_id, title, content) VALUES (1, '雨夜', '雨。');"
clip_shots "$sdata" 3 1080x1920 2
fill_to "$sdata" 700
film='generate_chapter_film {"projectId":1,"chapterId":1,"transition":"none"}'
# One process for both builds: what its log dropped is counted in it.
answer_of() {
  local line
  while IFS= read -r line <&"${run[0]}"; do
    [[ $line == '{"ok"'* ]] && { printf '%s' "$line"; return 0; }
  done
  return 1
}
coproc run { XDG_DATA_HOME=$small exec "$tool" 2>/dev/null; }
pid=$run_PID
echo "$film" >&"${run[1]}"
out=$(answer_of) || fail "the program ended during the build on a full data folder"
[[ $out == '{"ok":false'* ]] || fail "the film was built on a full data folder: $out"
expect_full "the film build on a full data folder" "$sdata" "$out"
[[ $(ssql "SELECT status || '|' || ifnull(error, '') FROM film_task WHERE id = 1") == failed\|*磁盘空间不足* ]] ||
  fail "the build's task is $(ssql "SELECT * FROM film_task")"
# Room again; a broken clip makes the next build fail with a logged warning.
rm "$sdata/.filler"
head -c 8192 /dev/urandom > "$sdata/storyboard_videos/1/1/shot_3.mp4"
echo "$film" >&"${run[1]}"
out=$(answer_of) || fail "no answer to the build after the disk had room"
grep -qF "shot_3.mp4" <<<"$out" || fail "the second build: $out"
# Full to the last byte: the database that cannot grow says the disk is full
# at the data folder, to a running program and to one starting.
fill_to "$sdata" 0
long=$(head -c 190000 /dev/zero | tr '\0' 'x' | sed 's/x/字/g')  # 570 KB, under a chapter's limit
echo "create_chapter {\"input\":{\"project_id\":1,\"title\":\"长\",\"content\":\"$long\"}}" >&"${run[1]}"
out=$(answer_of) || fail "no answer to the chapter saved on a full disk"
grep -qF '{"ok":false,"error":{"code":"DATABASE_ERROR","message":"数据库错误: 磁盘空间不足：「'"$sdata"'」所在的磁盘已写满' \
  <<<"$out" || fail "the full database: ${out:0:600}"
exec {run[1]}>&-
rc=0
wait "$pid" || rc=$?
pid=
[ $rc -eq 1 ] || fail "the program ended with $rc"
fill_to "$sdata" 0  # what the closed database gave back
out=$(XDG_DATA_HOME=$small "$tool" get_all_config '{}' 2>&1) && fail "set-up on a full disk: $out"
grep -qF "Failed to setup app: 数据库错误: 磁盘空间不足：「$sdata」" <<<"$out" || fail "set-up on a full disk: $out"
rm "$sdata/.filler"
[ "$(ssql "SELECT COUNT(*) FROM chapter")" = 1 ] || fail "a chapter was saved on a full disk"
grep -aq '\] 此前有 [0-9]* 行日志未能写入（磁盘已满或无法写入）$' "$sdata/logs/scrivane.log" ||
  fail "the log does not say what it dropped: $(tail -c 2000 "$sdata/logs/scrivane.log")"
grep -aq '\[成片\] 镜头 3.*无法读取' "$sdata/logs/scrivane.log" || fail "the warning after the full disk is not logged"
[ -z "$(ls -A "$sdata/film_work" 2>/dev/null)" ] || fail "the builds left $(ls -A "$sdata/film_work")"

# The assistants' exports into a folder whose disk is full name that folder
# (they write through the descriptor of the folder they checked).
if [ -z "$bin" ]; then
  echo "ok (the publish pack, the package import and the film builds said the disk is full; the exports were not tried: no program)"
  exit 0
fi
exec 3< <(HOME=$XDG_DATA_HOME "$bin" --headless 2>"$XDG_DATA_HOME/headless.err")
pid=$!
IFS= read -r -t 60 first <&3 || fail "no first line: $(cat "$XDG_DATA_HOME/headless.err")"
exec 3<&-
token=$(sed -n 's/.*"token": "\([^"]*\)".*/\1/p' "$data/mcp-rpc.json")
url=$(sed -n 's/.*"url": "\([^"]*\)".*/\1/p' "$data/mcp-rpc.json")
tool_call() { curl -s -H "Authorization: Bearer $token" -H 'Content-Type: application/json' --data-binary "$1" "$url"; }
out=$(tool_call "{\"tool\":\"export_chapter_film\",\"args\":{\"chapterId\":1,\"dest\":\"$dest/第一章.mp4\"}}")
expect_full "export_chapter_film" "$dest」还需要 32.0 MB" "$out"
grep -qF "当前可用 0 字节" <<<"$out" && fail "export_chapter_film tells the room its own part left: $out"
grep -qF "/proc/" <<<"$out" && fail "export_chapter_film names a descriptor: $out"
[ -z "$(ls -A "$dest")" ] || fail "export_chapter_film left $(ls -A "$dest")"
fill_to "$dest" 0
for call in 'export_novel","args":{"projectId":1,"format":"txt"' 'export_project_package","args":{"projectId":1,"includeMedia":false'; do
  name=${call%%\"*}
  ext=$([ "$name" = export_novel ] && echo txt || echo zip)
  out=$(tool_call "{\"tool\":\"$call,\"dest\":\"$dest/满盘.$ext\"}}")
  expect_full "$name" "$dest」" "$out"
  grep -qF "/proc/" <<<"$out" && fail "$name names a descriptor: $out"
  [ "$(ls -A "$dest")" = .filler ] || fail "$name left $(ls -A "$dest")"
done

# The assistants' calls on a full data disk: no call runs without its audit
# row, so an export is refused saying the disk is full and writes nothing.
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
exec 3< <(HOME=$small XDG_DATA_HOME=$small "$bin" --headless 2>"$XDG_DATA_HOME/small.err")
pid=$!
IFS= read -r -t 60 first <&3 || fail "no first line on the small disk: $(cat "$XDG_DATA_HOME/small.err")"
exec 3<&-
token=$(sed -n 's/.*"token": "\([^"]*\)".*/\1/p' "$sdata/mcp-rpc.json")
url=$(sed -n 's/.*"url": "\([^"]*\)".*/\1/p' "$sdata/mcp-rpc.json")
out=$(tool_call '{"tool":"list_projects"}')
[[ $out == *'"ok":true'* ]] || fail "list_projects on the small disk: $out"
rows=$(ssql "SELECT COUNT(*) FROM mcp_audit")
fill_to "$sdata" 0
novel=$XDG_DATA_HOME/未审计.txt
out=$(tool_call "{\"tool\":\"export_novel\",\"args\":{\"projectId\":1,\"format\":\"txt\",\"dest\":\"$novel\"}}")
rm "$sdata/.filler"
grep -qF "磁盘空间不足：「$sdata」" <<<"$out" || fail "export_novel on a full data disk: $out"
[ ! -e "$novel" ] || fail "export_novel wrote its file without an audit row"
[ "$(ssql "SELECT COUNT(*) FROM mcp_audit")" = "$rows" ] || fail "the refused call has an audit row"
echo "ok (the publish pack, the package import, the film builds, the database, the exports and an unaudited call each said the disk is full)"
