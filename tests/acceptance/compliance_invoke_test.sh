#!/usr/bin/env bash
# The compliance check as a user drives it through the command tool, checked
# in the database with sqlite3: a report, ignores added by two processes at
# once, a lexicon imported from a GBK file, and the fact check of a product
# work.
set -euo pipefail
tool=$1
. "$(dirname "$0")/tool_env.sh"
q() { sqlite3 "$db" "$1"; }
field() { printf '%s' "$1" | grep -o "\"$2\":[^,}]*" | head -1; }

out=$("$tool" check_compliance '{"scope":{"kind":"text","text":"这是全网最好的国家级面霜"}}') || fail "check: $out"
[ "$(printf '%s' "$out" | grep -o '"entry_id":"[^"]*"' | tr '\n' ' ')" = '"entry_id":"st.a9.3.national" "entry_id":"cat.a9.3.zui_hao" ' ] ||
  fail "findings: $out"
[ "$(printf '%s' "$out" | grep -o '"summary":{[^}]*}')" = '"summary":{"high":1,"medium":0,"hint":1}' ] || fail "summary: $out"
[ "$(printf '%s' "$out" | grep -o '"scanned":{[^}]*}')" = '"scanned":{"texts":1,"chars":12,"chapters":0,"shots":0}' ] ||
  fail "scanned: $out"

"$tool" create_project '{"input":{"title":"面霜广告"}}' >/dev/null || fail "create_project"
"$tool" create_chapter '{"input":{"project_id":1,"title":"一","content":"最佳的选择"}}' >/dev/null || fail "create_chapter"

# Two processes add the same ignore at once, the second spelled with a blank:
# one live row, and both answer its id.
input='{"input":{"project_id":1,"target_kind":"chapter","target_id":1,"field":"content","term":"TERM","reason_code":"g6_award"}}'
for i in 1 2 3 4; do
  term=$([ $((i % 2)) = 0 ] && echo '最 佳' || echo '最佳')
  "$tool" add_compliance_ignore "${input/TERM/$term}" >"$XDG_DATA_HOME/add$i" &
done
wait
for i in 1 2 3 4; do
  [ "$(cat "$XDG_DATA_HOME/add$i")" = '{"ok":true,"data":1}' ] || fail "add $i: $(cat "$XDG_DATA_HOME/add$i")"
done
[ "$(q 'SELECT count(*) FROM compliance_ignore WHERE deleted_at IS NULL')" = 1 ] || fail "twin rows: $(q 'SELECT * FROM compliance_ignore')"

out=$("$tool" check_compliance '{"scope":{"kind":"chapter","chapter_id":1}}')
[ "$(field "$out" ignored_count)" = '"ignored_count":1' ] || fail "ignored: $out"
[ "$(field "$out" total_findings)" = '"total_findings":0' ] || fail "ignored total: $out"
out=$("$tool" remove_compliance_ignore '{"id":1}')
[ "$out" = '{"ok":true,"data":null}' ] || fail "remove: $out"
[ "$(q 'SELECT deleted_at IS NOT NULL FROM compliance_ignore WHERE id = 1')" = 1 ] || fail "not soft-deleted"

refused "text ignore" add_compliance_ignore '{"input":{"project_id":1,"target_kind":"text","target_id":0,"term":"最佳","reason_code":"g6_name"}}'
[ "$out" = '{"ok":false,"error":{"code":"INVALID_INPUT","message":"参数无效: 忽略对象类型「text」无效，只能是 shot / chapter / project / product / point"}}' ] ||
  fail "text ignore: $out"

# A GBK table: 词 / 最美, 封神.
printf '\xb4\xca\n\xd7\xee\xc3\xc0\n\xb7\xe2\xc9\xf1\n' >"$XDG_DATA_HOME/terms.csv"
out=$("$tool" import_custom_lexicon "{\"request\":{\"file_path\":\"$XDG_DATA_HOME/terms.csv\",\"source\":\"群里\"}}")
[ "$out" = '{"ok":true,"data":{"imported":2,"skipped":[],"skipped_total":0,"total_custom":2,"source":"群里","replaced":true,"encoding":"GBK"}}' ] ||
  fail "import: $out"
[ "$(q "SELECT json_extract(value, '\$.entries[1].term') FROM app_config WHERE key = 'compliance_custom_lexicon'")" = 封神 ] ||
  fail "stored: $(q "SELECT value FROM app_config WHERE key = 'compliance_custom_lexicon'")"
out=$("$tool" check_compliance '{"scope":{"kind":"text","text":"封神之作"}}')
[ "$(field "$out" entry_id)" = '"entry_id":"custom.2"' ] || fail "custom term: $out"
out=$("$tool" clear_custom_lexicon '{}')
[ "$out" = '{"ok":true,"data":null}' ] || fail "clear: $out"
[ "$("$tool" get_custom_lexicon '{}')" = '{"ok":true,"data":null}' ] || fail "cleared lexicon"
# The fact check of a product work's chapter, through the command.
"$tool" create_product '{"input":{"name":"保温杯","specs":[{"key":"容量（ml）","value":"500"}]}}' >/dev/null || fail "create_product"
"$tool" add_product_point '{"productId":1,"input":{"text":"续航12小时"}}' >/dev/null || fail "add_product_point"
"$tool" create_project '{"input":{"title":"带货","content_type":"product"}}' >/dev/null || fail "product work"
"$tool" set_project_product '{"projectId":2,"productId":1}' >/dev/null || fail "set_project_product"
"$tool" create_chapter '{"input":{"project_id":2,"title":"开箱","content":"续航12小时，只要99元"}}' >/dev/null || fail "chapter 2"
out=$("$tool" check_facts '{"scope":{"kind":"chapter","chapter_id":2}}') || fail "check_facts: $out"
[ "$(printf '%s' "$out" | grep -o '"summary":{[^}]*}')" = '"summary":{"unsupported":1,"no_product":0,"found":1}' ] ||
  fail "fact summary: $out"
grep -q '"basis":"卖点 1「续航12小时」"' <<<"$out" || fail "fact basis: $out"
refused "product scope" check_facts '{"scope":{"kind":"product","product_id":1}}'
[ "$out" = '{"ok":false,"error":{"code":"INVALID_INPUT","message":"参数无效: 事实核对比对的是作品文字与商品资料；商品卡本身就是比对依据，不能作为核对范围"}}' ] ||
  fail "product scope: $out"
[ "$(q 'PRAGMA integrity_check')" = ok ] || fail integrity
echo ok
