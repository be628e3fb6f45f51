#!/usr/bin/env bash
# The product library as a user drives it through the command tool, checked
# in the database with sqlite3: the stored card, literal search, positions.
set -euo pipefail
tool=$1
. "$(dirname "$0")/tool_env.sh"
q() { sqlite3 "$db" "$1"; }

out=$("$tool" create_product '{"input":{"name":" 保温杯 ","specs":[{"key":"容量","value":"500ml"}]}}') || fail "create: $out"
[ "$out" = '{"ok":true,"data":1}' ] || fail "create: $out"
[ "$(q "SELECT name || '|' || specs || '|' || risk_level FROM product")" = '保温杯|[{"key":"容量","value":"500ml"}]|normal' ] ||
  fail "stored card: $(q 'SELECT * FROM product')"

"$tool" create_product '{"input":{"name":"满减50%"}}' >/dev/null
"$tool" create_product '{"input":{"name":"容量500ml"}}' >/dev/null
out=$("$tool" list_products '{"search":"50%"}')
[ "$(printf '%s' "$out" | grep -o '"name":"[^"]*"' | tr '\n' ' ')" = '"name":"满减50%" ' ] || fail "search: $out"

refused "refusal" create_product '{"input":{"name":"x","risk_level":"Normal"}}'
[ "$out" = '{"ok":false,"error":{"code":"INVALID_INPUT","message":"参数无效: 风险等级「Normal」无效，只能是 normal / strict"}}' ] ||
  fail "risk: $out"

# A key given twice would drop one value unseen: refused, nothing stored.
refused "duplicate key" create_product '{"input":{"name":"甲","name":"乙"}}'
[ "$out" = '{"ok":false,"error":{"code":"INVALID_INPUT","message":"参数无效: duplicate field `name`"}}' ] ||
  fail "duplicate key: $out"
[ "$(q "SELECT count(*) FROM product WHERE name IN ('甲', '乙')")" = 0 ] || fail "a duplicate key stored a product"

# Next position = highest live one + 1; a reorder [c, a] gives c 0, a 1, b 2.
printf '%s\n' 'add_product_point {"productId":1,"input":{"text":"a"}}' \
  'add_product_point {"productId":1,"input":{"text":"b","order_index":5}}' \
  'add_product_point {"productId":1,"input":{"text":"gone","order_index":9}}' \
  'delete_product_point {"id":3}' \
  'add_product_point {"productId":1,"input":{"text":"c"}}' | "$tool" >/dev/null
[ "$(q "SELECT group_concat(text || order_index, ',') FROM (SELECT * FROM product_point WHERE deleted_at IS NULL ORDER BY id)")" = 'a0,b5,c6' ] ||
  fail "positions: $(q 'SELECT * FROM product_point')"
"$tool" reorder_product_points '{"productId":1,"ids":[4,1]}' >/dev/null
[ "$(q "SELECT group_concat(text || order_index, ',') FROM (SELECT * FROM product_point WHERE deleted_at IS NULL ORDER BY order_index)")" = 'c0,a1,b2' ] ||
  fail "reorder: $(q 'SELECT * FROM product_point')"

out=$("$tool" batch_add_product_points '{"productId":1,"text":"① 降噪\nＸ\nc"}')
[ "$out" = '{"ok":true,"data":{"added":[5,6],"skipped":[{"line":0,"text":"c","reason":"库里已有相同的卖点"}]}}' ] ||
  fail "batch: $out"
[ "$(q 'PRAGMA integrity_check')" = ok ] || fail integrity
echo ok
