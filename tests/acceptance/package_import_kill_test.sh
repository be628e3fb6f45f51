#!/usr/bin/env bash
# A package import is all or nothing for the bookshelf: the command tool is
# killed with SIGKILL at random moments of importing a package of a
# 300-chapter work with shots and media, 50 times; after each kill the
# database passes its integrity check and every live work is whole, and
# after the next start nothing of the cut-off import is left: no work in the
# recycle bin, no media folder without its work.
set -euo pipefail
# Usage: package_import_kill_test.sh SCRIVANE_INVOKE [ROUNDS [CHAPTERS [SHOTS]]]
. "$(dirname "$0")/kill_mid_way.sh"
chapters=${3:-300}
shots=${4:-$chapters}

novel=$XDG_DATA_HOME/novel.txt
write_novel "$novel" "$chapters" 6
"$tool" import_novel "{\"title\":\"断电测试\",\"path\":\"$novel\",\"rule\":\"chapter\"}" >/dev/null || fail "novel import"
# One shot with a picture in each of the first chapters, so the import also
# writes shots and files.
mkdir -p "$data/storyboard_images/1"
# A real picture: the import takes a package's pictures only when they pass the picture check.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=320x480 -frames:v 1 "$data/storyboard_images/1/a.png"
sqlite3 "$db" "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, scene, image_path, status)
  SELECT project_id, id, 1, '场景', 'storyboard_images/1/a.png', 'done' FROM chapter ORDER BY id LIMIT $shots"
package=$XDG_DATA_HOME/work.zip
"$tool" export_project_package "{\"projectId\":1,\"dest\":\"$package\",\"includeMedia\":true}" >/dev/null ||
  fail "export"

half_works() {
  sqlite3 "$db" "SELECT COUNT(*) FROM project p WHERE p.deleted_at IS NULL AND
    ((SELECT COUNT(*) FROM chapter c WHERE c.project_id = p.id AND c.deleted_at IS NULL) <> $chapters OR
     (SELECT COUNT(*) FROM storyboard_shot s WHERE s.project_id = p.id AND s.deleted_at IS NULL) <> $shots)"
}
works() { sqlite3 "$db" "SELECT COUNT(*) FROM project WHERE deleted_at IS NULL"; }
# What the next start leaves of cut-off imports: works in the bin (none fails
# here on its own), markers, and media folders of works that are not live.
leftovers() {
  local binned markers folders=0 dir
  binned=$("$tool" list_deleted_projects | { grep -o '"title"' || true; } | wc -l)
  markers=$(sqlite3 "$db" "SELECT COUNT(*) FROM project WHERE deleted_at IS NOT NULL")
  markers=$(( markers + $(sqlite3 "$db" "SELECT COUNT(*) FROM app_config WHERE key LIKE 'unfinished_import:%'") ))
  for dir in "$data"/imported_media/*; do
    [ -e "$dir" ] || continue
    [ "$(sqlite3 "$db" "SELECT COUNT(*) FROM project WHERE deleted_at IS NULL AND id = '$(basename "$dir")'")" = 1 ] ||
      folders=$(( folders + 1 ))
  done
  echo "$binned listed in the bin, $markers rows or markers, $folders media folders"
}

timed_run "first import" "$tool" import_project_package "{\"src\":\"$package\"}"
[ "$(works)" -eq 2 ] && [ "$(half_works)" -eq 0 ] || fail "first import is not one whole work"

nothing_half_left() {
  [ "$(half_works)" -eq 0 ] || fail "round $1 (kill after ${delay} ms): a half-imported work is listed"
  left=$(leftovers)
  [ "$left" = "0 listed in the bin, 0 rows or markers, 0 media folders" ] ||
    fail "round $1 (kill after ${delay} ms): after the next start $left"
  [ "$(sqlite3 "$db" "PRAGMA integrity_check")" = ok ] || fail "round $1: integrity_check after the next start"
}
kill_rounds nothing_half_left "$tool" import_project_package "{\"src\":\"$package\"}"
echo "ok ($rounds kills within ${span_ms} ms, $(( $(works) - 2 )) imports completed)"
