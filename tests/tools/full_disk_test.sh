#!/usr/bin/env bash
# A full disk is called a full disk: a 20 MB tmpfs under the publish pack's
# folder, under the package import's media folder and (nearly filled) under
# the film build's work folder. Each answers "磁盘空间不足" with the folder,
# and nothing half written is left there or on the bookshelf. Mounting needs
# root: without it the test is skipped (exit 77).
set -euo pipefail
tool=$1
. "$(dirname "$0")/tool_env.sh"
mounts=()
cleanup() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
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
echo "ok (the publish pack, the package import and the film build each said the disk is full)"
