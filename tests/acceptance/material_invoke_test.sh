#!/usr/bin/env bash
# The material library as a user drives it through the command tool, checked
# in the database with sqlite3 and on disk: the copies and their names, the
# scopes, the soft delete.
set -euo pipefail
tool=$1
. "$(dirname "$0")/tool_env.sh"
q() { sqlite3 "$db" "$1"; }
src="$XDG_DATA_HOME/src"
mkdir -p "$src"
# The smallest clip the door takes: one ftyp box of the file's length.
printf '\0\0\0\020ftypisom\0\0\0\0' > "$src/x.MOV"

out=$("$tool" material_add "{\"srcPath\":\"$src/x.MOV\"}") || fail "add: $out"
path=$(printf '%s' "$out" | grep -o '"file_path":"[^"]*"' | cut -d'"' -f4)
[[ $path =~ ^materials/mat_[0-9]{17}\.mov$ ]] || fail "path: $out"
grep -q '"kind":"video"' <<<"$out" || fail "kind: $out"
cmp -s "$src/x.MOV" "$data/$path" || fail "copy"

# A text file named as a picture or a clip is refused with its reason and
# copies nothing.
printf 'not a png' > "$src/fake.png"
out=$("$tool" material_add "{\"srcPath\":\"$src/fake.png\"}") && fail "fake picture taken: $out"
grep -q '图片文件过小（9 字节，至少 1024 字节），疑似损坏' <<<"$out" || fail "picture refusal: $out"
printf 'clip' > "$src/fake.mp4"
out=$("$tool" material_add "{\"srcPath\":\"$src/fake.mp4\"}") && fail "fake clip taken: $out"
grep -q '文件内容不是受支持的视频' <<<"$out" || fail "clip refusal: $out"
[ "$(ls "$data/materials" | wc -l)" = 1 ] || fail "a refused file was copied: $(ls "$data/materials")"

# Twenty adds in one run of the tool: twenty files, none written over.
for i in $(seq 20); do echo "material_add {\"srcPath\":\"$src/x.MOV\"}"; done | "$tool" >/dev/null
[ "$(ls "$data/materials" | grep -c '^mat_')" = 21 ] || fail "files: $(ls "$data/materials")"
[ "$(q 'SELECT count(DISTINCT file_path) FROM material_library')" = 21 ] || fail "rows"

q "INSERT INTO product (id, name) VALUES (7, '七'), (8, '八')"
q "UPDATE material_library SET product_id = 7 WHERE id = 2; UPDATE material_library SET product_id = 8 WHERE id = 3"
out=$("$tool" material_list '{"scope":{"kind":"product_or_general","product_id":7}}')
ids=$(printf '%s' "$out" | grep -o '"id":[0-9]*' | cut -d: -f2 | tr '\n' ' ')
case " $ids " in *" 3 "*) fail "product 8 listed: $ids" ;; esac
case " $ids " in *" 2 "*) ;; *) fail "product 7 missing: $ids" ;; esac
[ "$(printf '%s\n' $ids | wc -l)" = 20 ] || fail "count: $ids"

[ "$("$tool" material_delete '{"id":1}')" = '{"ok":true,"data":true}' ] || fail "delete"
[ "$("$tool" material_delete '{"id":1}')" = '{"ok":true,"data":false}' ] || fail "delete twice"
[ -f "$data/$path" ] || fail "the file left the library"
# A chapter filled in one click: the matching clip becomes the shot's done
# video; the shot whose seven candidates are pictures without files goes to
# the reshoot list, which names five of them and "等 7 个".
q "INSERT INTO project (id, title, content_type) VALUES (1, '样片', 'product');
   INSERT INTO chapter (id, project_id, title) VALUES (1, 1, '第一集');
   INSERT INTO storyboard_shot (id, project_id, chapter_id, shot_no, order_index, image_prompt) VALUES
     (1, 1, 1, 1, 0, '开箱 MOV'), (2, 1, 1, 2, 1, '=杯盖 特写');
   UPDATE material_library SET title = '开箱', keywords = 'mov' WHERE id = 21;"
for i in $(seq 7); do q "INSERT INTO material_library (file_path, kind, title) VALUES ('materials/gone_$i.png', 'image', '杯盖$i')"; done
out=$("$tool" material_fill_chapter '{"chapterId":1}') || fail "fill: $out"
grep -q '"filled":1,' <<<"$out" || fail "fill: $out"
[ "$(q "SELECT status || '|' || ifnull(provider_id, '-') || '|' || result_path FROM media_task WHERE shot_id = 1")" = "done|-|$(q 'SELECT file_path FROM material_library WHERE id = 21')" ] ||
  fail "task: $(q 'SELECT * FROM media_task')"
entries=$(printf '%s' "$out" | sed 's/.*"reshoot":\(\[.*\]\)}}$/\1/')
mkdir -p "$XDG_DATA_HOME/out"
out=$("$tool" export_reshoot_list "{\"projectId\":1,\"chapterId\":1,\"entries\":$entries,\"destDir\":\"$XDG_DATA_HOME/out\"}") ||
  fail "export: $out"
dir=$(ls -d "$XDG_DATA_HOME"/out/样片_补拍清单_*) || fail "no folder"
grep -q '| 2 | 2 | — | =杯盖 特写 | — | — | 无匹配（有候选素材但文件不可用：杯盖7、杯盖6、杯盖5、杯盖4、杯盖3 等 7 个） |' "$dir/补拍清单.md" ||
  fail "markdown: $(cat "$dir/补拍清单.md")"
[ "$(head -c 3 "$dir/补拍清单.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "no BOM"
[ "$(grep -c $'\r$' "$dir/补拍清单.csv")" = 2 ] || fail "CRLF"
grep -q "\"'=杯盖 特写\"" "$dir/补拍清单.csv" || fail "formula guard: $(cat "$dir/补拍清单.csv")"
[ "$(q 'PRAGMA integrity_check')" = ok ] || fail integrity
echo ok
