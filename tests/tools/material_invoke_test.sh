#!/usr/bin/env bash
# The material library as a user drives it through the command tool, checked
# in the database with sqlite3 and on disk: the copies and their names, the
# scopes, the soft delete.
set -euo pipefail
tool=$1
export XDG_DATA_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
data="$XDG_DATA_HOME/com.scrivane.app"
db="$data/app.db"
q() { sqlite3 "$db" "$1"; }
src="$XDG_DATA_HOME/src"
mkdir -p "$src"
printf 'movie' > "$src/x.MOV"

out=$("$tool" material_add "{\"srcPath\":\"$src/x.MOV\"}") || fail "add: $out"
path=$(printf '%s' "$out" | grep -o '"file_path":"[^"]*"' | cut -d'"' -f4)
[[ $path =~ ^materials/mat_[0-9]{17}\.mov$ ]] || fail "path: $out"
printf '%s' "$out" | grep -q '"kind":"video"' || fail "kind: $out"
[ "$(cat "$data/$path")" = movie ] || fail "copy"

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
[ "$(q 'PRAGMA integrity_check')" = ok ] || fail integrity
echo ok
