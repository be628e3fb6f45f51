#!/usr/bin/env bash
# An export shows under its name whole or not at all: the command tool is
# killed with SIGKILL at random moments of each export that writes into a
# folder of the user's choice (novel as md and zip, project package, media
# file, chapter film), ROUNDS times each, over a file that was there before.
# After each kill the name holds the earlier file or a whole new one (the
# same bytes as an export that ran to its end; an archive that unzip and 7z
# test whole), a private file stays private, and only this program's hidden
# files are left beside; the next export removes them.
set -euo pipefail
default_rounds=12
. "$(dirname "$0")/kill_mid_way.sh"
out=$XDG_DATA_HOME/out
mkdir -p "$out"

write_novel "$XDG_DATA_HOME/novel.txt" 3000 12
"$tool" import_novel "{\"title\":\"断电测试\",\"path\":\"$XDG_DATA_HOME/novel.txt\",\"rule\":\"chapter\"}" >/dev/null ||
  fail "novel import"
mkdir -p "$data/storyboard_films/1" "$data/storyboard_images/1"
head -c 48M /dev/urandom > "$data/storyboard_films/1/film.mp4"
head -c 48M /dev/urandom > "$data/storyboard_images/1/big.png"
sql "INSERT INTO film_task (project_id, chapter_id, status, result_path)
  VALUES (1, 1, 'done', 'storyboard_films/1/film.mp4')"
sql "UPDATE project SET cover_path = 'storyboard_images/1/big.png' WHERE id = 1"

whole_archive() { unzip -tq "$1" >/dev/null 2>&1 && 7z t "$1" >/dev/null 2>&1; }

# export NAME FILE CMD ARGS: ROUNDS kills of one export over an earlier,
# private FILE; a new file at the name must equal the reference (or, for an
# archive, test whole).
export_killed() {
  local what=$1 file=$2 cmd=$3 args=$4 dest=$out/$2 reference=$XDG_DATA_HOME/reference.$2 round names
  local earlier=$XDG_DATA_HOME/earlier cut=0
  timed_run "$what" "$tool" "$cmd" "$args"
  cp "$dest" "$reference"
  echo "earlier $what" > "$earlier"
  for round in $(seq 1 "$rounds"); do
    cp "$earlier" "$dest"
    chmod 600 "$dest"
    kill_mid_way "$tool" "$cmd" "$args"
    local at="$what, round $round (kill after ${delay} ms)"
    [ -f "$dest" ] || fail "$at: the name is gone"
    if ! cmp -s "$dest" "$earlier"; then
      case $file in
        *.zip) whole_archive "$dest" || fail "$at: a cut archive under the name" ;;
        *) cmp -s "$dest" "$reference" || fail "$at: a cut file under the name" ;;
      esac
    fi
    [ "$(stat -c %a "$dest")" = 600 ] || fail "$at: the file is $(stat -c %a "$dest") now"
    names=$(cd "$out" && ls -A | grep -v -x -e "$file" -e '\.scrivane-export-[0-9]*-[0-9a-f]*\.tmp' || true)
    [ -z "$names" ] || fail "$at: left $names"
    [ -z "$(cd "$out" && ls -A | grep -v -x -e "$file")" ] || cut=$(( cut + 1 ))
  done
  "$tool" "$cmd" "$args" >/dev/null || fail "$what after the kills"
  names=$(cd "$out" && ls -A | grep -v -x -e "$file" || true)
  [ -z "$names" ] || fail "$what: the export after the kills left $names"
  rm -f "$dest"
  echo "$what: $rounds kills within ${span_ms} ms, $cut of them during the write"
}

export_killed "novel md" novel.md export_novel "{\"projectId\":1,\"format\":\"md\",\"dest\":\"$out/novel.md\"}"
export_killed "novel zip" novel.zip export_novel "{\"projectId\":1,\"format\":\"zip\",\"dest\":\"$out/novel.zip\"}"
export_killed "package" pkg.zip export_project_package \
  "{\"projectId\":1,\"dest\":\"$out/pkg.zip\",\"includeMedia\":true}"
export_killed "media file" big.png export_media_file \
  "{\"relPath\":\"storyboard_images/1/big.png\",\"dest\":\"$out/big.png\"}"
export_killed "chapter film" film.mp4 export_chapter_film "{\"chapterId\":1,\"dest\":\"$out/film.mp4\"}"
echo ok
