#!/usr/bin/env bash
# The RPC endpoint of AI assistants as a client meets it: curl against a
# headless run on a fresh data folder, the audit checked with sqlite3.
# Usage: mcp_endpoint_test.sh SCRIVANE SCRIVANE_INVOKE
set -euo pipefail
bin=$1 tool=$2
export HOME=$(mktemp -d) XDG_DATA_HOME
XDG_DATA_HOME=$HOME
data="$XDG_DATA_HOME/com.scrivane.app"
pid=
stop() {
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
trap 'stop; rm -rf "$HOME"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
q() { sqlite3 "$data/app.db" "$1"; }

# Headless mode prints its first line once set-up, the endpoint included, is done.
start() {
  exec 3< <("$bin" --headless 2>"$HOME/err")
  pid=$!
  IFS= read -r -t 60 first <&3 || fail "no first line: $(cat "$HOME/err")"
  exec 3<&-
}
token() { sed -n 's/.*"token": "\([^"]*\)".*/\1/p' "$data/mcp-rpc.json"; }
url() { sed -n 's/.*"url": "\([^"]*\)".*/\1/p' "$data/mcp-rpc.json"; }
# call TOKEN BODY [curl options...]: "STATUS BODY"
call() {
  local auth=$1 body=$2
  shift 2
  curl -s -o "$HOME/reply" -w '%{http_code}' -H "Authorization: $auth" "$@" --data-binary "$body" "$(url)" >"$HOME/status"
  printf '%s %s' "$(cat "$HOME/status")" "$(cat "$HOME/reply")"
}
json=(-H 'Content-Type: application/json')

start
file="$data/mcp-rpc.json"
[ "$(stat -c %a "$file")" = 600 ] || fail "mode $(stat -c %a "$file")"
[ "$(stat -c %a "$data")" = 700 ] || fail "folder mode $(stat -c %a "$data")"
[ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '}' ] || fail "trailing newline"
[ -z "$(token | tr -d '\nA-Za-z0-9_-')" ] || fail "token alphabet: $(token)"
[ "$(token | tr -d '\n' | wc -c)" = 43 ] || fail "token length: $(token)"
url | grep -Eq '^http://127\.0\.0\.1:[0-9]+/mcp-rpc$' || fail "url $(url)"
python3 - "$file" <<'PY' || fail "members: $(cat "$file")"
import json, sys
doc = json.load(open(sys.argv[1]), object_pairs_hook=list)
assert [k for k, _ in doc] == ["token", "url"], doc
PY
grep -q "$(token)" "$data/logs/"* 2>/dev/null && fail "the token reached the log"
old=$(token)

out=$(call "Bearer $old" '{"tool":"nope","args":{"b":1,"a":"x"},"source":"ignored"}' "${json[@]}")
[ "$out" = '200 {"error":"未知工具 nope","kind":"error","ok":false}' ] || fail "unknown tool: $out"
[ "$(q "SELECT source || '|' || tool || '|' || args || '|' || ok || '|' || kind FROM mcp_audit")" = \
  '本机令牌|nope|{"a":"x","b":1}|0|error' ] || fail "audit: $(q 'SELECT * FROM mcp_audit')"

# A reading tool answers in the envelope, its records inside.
"$tool" create_project '{"input":{"title":"潮汐"}}' >/dev/null
out=$(call "Bearer $old" '{"tool":"list_projects","args":{}}' "${json[@]}")
grep -q '^200 {"data":\[{.*"title":"潮汐".*}\],"ok":true}$' <<<"$out" || fail "list_projects: $out"
out=$(call "Bearer $old" '{"tool":"get_chapter","args":{"id":9}}' "${json[@]}")
[ "$out" = "200 {\"error\":\"未找到: 章节 '9' 不存在\",\"kind\":\"notfound\",\"ok\":false}" ] || fail "get_chapter: $out"
q "DELETE FROM mcp_audit WHERE tool IN ('list_projects', 'get_chapter')"

# Refused before authentication or dispatch: nothing audited.
out=$(call "bearer $old" '{"tool":"nope"}' "${json[@]}")
[ "$out" = '401 {"error":"无效 token","kind":"auth","ok":false}' ] || fail "lower-case bearer: $out"
out=$(call "Bearer $old" '{"tool":"nope"}' -H 'Content-Type:')
[ "${out%% *}" = 415 ] || fail "no content type: $out"
[ "$(call "Bearer $old" '{' "${json[@]}" | cut -d' ' -f1)" = 400 ] || fail "broken JSON"
[ "$(call "Bearer $old" '{"args":1}' "${json[@]}" | cut -d' ' -f1)" = 422 ] || fail "no tool"
[ "$(call "Bearer $old" '{"tool":"a","tool":"b"}' "${json[@]}" | cut -d' ' -f1)" = 422 ] || fail "repeated tool"
out=$(call "Bearer $old" '{"tool":"nope"}' -H 'Content-Type: application/vnd.x+json; charset=utf-8')
[ "${out%% *}" = 200 ] || fail "+json: $out"
[ "$(q 'SELECT count(*) FROM mcp_audit')" = 2 ] || fail "refusals audited: $(q 'SELECT * FROM mcp_audit')"
[ "$(q 'SELECT args FROM mcp_audit ORDER BY id DESC LIMIT 1')" = null ] || fail "missing args audited as null"

# A long argument is audited as its first 300 characters and "…".
long=$(python3 -c 'print("{\"t\":\"" + "字" * 400 + "\"}")')
call "Bearer $old" "{\"tool\":\"nope\",\"args\":$long}" "${json[@]}" >/dev/null
want=$(python3 -c 'print(("{\"t\":\"" + "字" * 400)[:300] + "…")')
[ "$(q 'SELECT args FROM mcp_audit ORDER BY id DESC LIMIT 1')" = "$want" ] || fail "long args"

# Writing tools: a free work with its first chapter, a refused content type,
# an emptied chapter kept as a version, a character of another work.
out=$(call "Bearer $old" '{"tool":"create_project","args":{"contentType":"  Free "}}' "${json[@]}")
printf '%s' "$out" | grep -Eq '^200 \{"data":\{"chapterId":[0-9]+,"id":[0-9]+\},"ok":true\}$' || fail "free work: $out"
free=$(printf '%s' "$out" | sed 's/.*"id":\([0-9]*\).*/\1/')
chapter=$(printf '%s' "$out" | sed 's/.*"chapterId":\([0-9]*\).*/\1/')
[ "$(q "SELECT title FROM project WHERE id = $free")" = "自由创作 1" ] || fail "free title"
out=$(call "Bearer $old" '{"tool":"create_project","args":{"contentType":"comic","title":"x"}}' "${json[@]}")
[ "$out" = '200 {"error":"参数无效: contentType「comic」无效，只能是 novel / science_video / product / course / kids / free（不传 = novel）","kind":"error","ok":false}' ] ||
  fail "comic: $out"
q "UPDATE chapter SET content = '旧文' WHERE id = $chapter"
out=$(call "Bearer $old" "{\"tool\":\"update_chapter_content\",\"args\":{\"id\":$chapter,\"content\":\"\"}}" "${json[@]}")
[ "$out" = '200 {"data":{"wordCount":0},"ok":true}' ] || fail "empty content: $out"
[ "$(q "SELECT source || '|' || content FROM chapter_version WHERE chapter_id = $chapter")" = 'ai_revise|旧文' ] ||
  fail "ai_revise version"
character=$("$tool" create_character '{"input":{"project_id":1,"name":"阿青"}}' | sed -n 's/.*"data":\([0-9]*\).*/\1/p')
out=$(call "Bearer $old" "{\"tool\":\"update_character\",\"args\":{\"id\":$character,\"projectId\":$free}}" "${json[@]}")
[ "$out" = "200 {\"error\":\"角色 $character 不存在于作品 $free\",\"kind\":\"notfound\",\"ok\":false}" ] ||
  fail "character of another work: $out"
# A key that is no field of the tool is refused, named with the tool's
# fields listed, before the tool writes anything.
title=$(q "SELECT title FROM chapter WHERE id = $chapter")
out=$(call "Bearer $old" "{\"tool\":\"update_chapter\",\"args\":{\"id\":$chapter,\"title\":\"t3\",\"content\":\"新文\"}}" "${json[@]}")
[ "$out" = '200 {"error":"unknown field `content`, expected one of `id`, `volume`, `title`, `outline`, `orderIndex`","kind":"error","ok":false}' ] ||
  fail "update_chapter with content: $out"
[ "$(q "SELECT title || '|' || content FROM chapter WHERE id = $chapter")" = "$title|" ] || fail "chapter written"
# A value of the wrong kind is refused naming its field, not dropped.
for args in '"title":5' '"title":"t4","orderIndex":"3"'; do
  out=$(call "Bearer $old" "{\"tool\":\"update_chapter\",\"args\":{\"id\":$chapter,$args}}" "${json[@]}")
  case $out in
    '200 {"error":"title: invalid type: integer `5`, expected a string","kind":"error","ok":false}' | \
      '200 {"error":"order_index: invalid type: string \"3\", expected i64","kind":"error","ok":false}') ;;
    *) fail "update_chapter with $args: $out" ;;
  esac
done
[ "$(q "SELECT title || '|' || order_index FROM chapter WHERE id = $chapter")" = "$title|0" ] || fail "chapter written"
out=$(call "Bearer $old" "{\"tool\":\"list_chapters\",\"args\":{\"projectId\":$free,\"bogus\":1}}" "${json[@]}")
[ "$out" = '200 {"error":"unknown field `bogus`, expected one of `projectId`","kind":"error","ok":false}' ] ||
  fail "list_chapters with bogus: $out"
# An echoed scope is cut to its first 80 characters, however long it was.
python3 -c 'import json; print(json.dumps({"tool": "check_compliance", "args": {"scope": "S" * 1000000}}))' >"$HOME/long"
out=$(call "Bearer $old" "@$HOME/long" "${json[@]}")
s80=$(printf 'S%.0s' $(seq 80))
[ "$out" = "200 {\"error\":\"scope「$s80…」无效，可用：project / chapter / shot / product / text\",\"kind\":\"error\",\"ok\":false}" ] ||
  fail "long scope: ${out:0:300} (${#out} characters)"
q "DELETE FROM mcp_audit WHERE tool IN ('create_project', 'update_chapter_content', 'update_character', 'update_chapter', 'list_chapters', 'check_compliance')"

# A restart writes a new token; the old one is refused from then on.
stop
start
[ "$(token)" != "$old" ] || fail "same token after restart"
[ "$(call "Bearer $old" '{"tool":"nope"}' "${json[@]}")" = '401 {"error":"无效 token","kind":"auth","ok":false}' ] ||
  fail "old token accepted"
[ "$(call "Bearer $(token)" '{"tool":"nope"}' "${json[@]}" | cut -d' ' -f1)" = 200 ] || fail "new token refused"

# A user's token: the name trimmed, an empty work list reaching every work,
# only the hash stored; a call stamps it and is audited under its name.
created=$("$tool" create_mcp_token '{"name":"  a  ","readOnly":false,"projectIds":[]}')
user=$(printf '%s' "$created" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
id=$(printf '%s' "$created" | sed -n 's/.*"info":{"id":"\([0-9a-f]*\)".*/\1/p')
[ ${#user} = 43 ] && [ ${#id} = 32 ] || fail "created: $created"
grep -q '"name":"a","read_only":false,"project_ids":null,' <<<"$created" || fail "created: $created"
[ "$(q "SELECT token_hash FROM mcp_token WHERE id = '$id'")" = "$(printf '%s' "$user" | sha256sum | cut -d' ' -f1)" ] ||
  fail "stored hash"
[ "$(q "SELECT count(*) FROM mcp_token WHERE token_hash = '$user' OR name = '$user'")" = 0 ] || fail "token stored"
[ "$(q "SELECT last_used_at IS NULL FROM mcp_token WHERE id = '$id'")" = 1 ] || fail "used before a call"
out=$(call "Bearer $user" '{"tool":"nope","source":"someone else"}' "${json[@]}")
[ "${out%% *}" = 200 ] || fail "user token: $out"
[ "$(q "SELECT last_used_at IS NOT NULL FROM mcp_token WHERE id = '$id'")" = 1 ] || fail "last_used_at"
[ "$(q 'SELECT source FROM mcp_audit ORDER BY id DESC LIMIT 1')" = a ] || fail "audit source"
# Without "Bearer " the value is no token.
[ "$(call "$user" '{"tool":"nope"}' "${json[@]}" | cut -d' ' -f1)" = 401 ] || fail "bare token"
"$tool" revoke_mcp_token "{\"id\":\"$id\"}" >/dev/null
[ "$(call "Bearer $user" '{"tool":"nope"}' "${json[@]}")" = '401 {"error":"无效 token","kind":"auth","ok":false}' ] ||
  fail "revoked token accepted"
grep -q "\"id\":\"$id\",\"name\":\"a\".*\"revoked\":true" <<<"$("$tool" list_mcp_tokens '{}')" || fail "revoked not listed"
out=$("$tool" create_mcp_token '{"name":"  ","readOnly":true}' || true)
[ "$out" = '{"ok":false,"error":{"code":"INVALID_INPUT","message":"参数无效: token 名称不能为空"}}' ] || fail "blank name: $out"

# The audit list: at most 50 rows unless asked, newest first.
for i in $(seq 1 55); do printf '{"tool":"n%s"}\n' "$i"; done |
  while read -r body; do call "Bearer $(token)" "$body" "${json[@]}" >/dev/null; done
audit=$("$tool" list_mcp_audit '{"limit":null}')
[ "$(printf '%s' "$audit" | grep -o '"tool":' | wc -l)" = 50 ] || fail "audit rows"
grep -q '^{"ok":true,"data":\[{"id":[0-9]*,"source":"本机令牌","tool":"n55","args":"null","ok":false,"kind":"error","created_at":"' <<<"$audit" ||
  fail "audit order: ${audit:0:200}"
[ "$("$tool" list_mcp_audit '{"limit":-1}' | grep -o '"tool":' | wc -l)" = "$(q 'SELECT count(*) FROM mcp_audit')" ] ||
  fail "negative limit"
out=$("$tool" mcp_endpoint_info '{}')
[ "$out" = '{"ok":true,"data":{"running":false,"url":null,"port":null}}' ] || fail "endpoint info in the command tool: $out"

# The page of the running program sees the endpoint running.
read -r page secret < <(python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(d["url"].split("/?")[0], d["token"])' "$first")
out=$(curl -s -H "X-Scrivane-Token: $secret" -H 'Content-Type: application/json' \
  --data-binary '{"cmd":"mcp_endpoint_info","args":{}}' "$page/__scrivane/invoke")
port=$(url | sed 's#.*:\([0-9]*\)/.*#\1#')
[ "$out" = "{\"ok\":true,\"data\":{\"running\":true,\"url\":\"$(url)\",\"port\":$port}}" ] || fail "endpoint info: $out"

# The command tool does not start the endpoint: the running one's file stays.
before=$(cat "$file")
"$tool" list_projects '{}' >/dev/null
[ "$(cat "$file")" = "$before" ] || fail "the command tool replaced the endpoint file"

# Exports and imports name files on the user's disk: the program's own
# folders are refused, a link planted as the destination is not followed,
# dest comes back as sent.
mkdir "$HOME/out"
out=$(call "Bearer $(token)" "{\"tool\":\"export_novel\",\"args\":{\"projectId\":1,\"format\":\"txt\",\"dest\":\"$data/n.txt\"}}" "${json[@]}")
grep -q '^200 {"error":"dest 不能落在应用自己的目录之内（.*","kind":"error","ok":false}$' <<<"$out" || fail "export into the data folder: $out"
[ ! -e "$data/n.txt" ] || fail "written into the data folder"
out=$(call "Bearer $(token)" "{\"tool\":\"export_novel\",\"args\":{\"projectId\":1,\"format\":\"txt\",\"dest\":\" \\\"$HOME/out/n.txt\\\"\"}}" "${json[@]}")
[ "$out" = "200 {\"data\":{\"dest\":\" \\\"$HOME/out/n.txt\\\"\",\"ok\":true},\"ok\":true}" ] || fail "export_novel: $out"
echo precious >"$HOME/victim.txt"
ln -s "$HOME/victim.txt" "$HOME/out/l.txt"
out=$(call "Bearer $(token)" "{\"tool\":\"export_novel\",\"args\":{\"projectId\":1,\"format\":\"txt\",\"dest\":\"$HOME/out/l.txt\",\"overwrite\":true}}" "${json[@]}")
[ "$out" = '200 {"error":"dest 本身是符号链接 / 联接点，不允许作为导出目标","kind":"error","ok":false}' ] || fail "planted link: $out"
[ "$(cat "$HOME/victim.txt")" = precious ] || fail "the link was followed"
out=$(call "Bearer $(token)" '{"tool":"import_novel","args":{"path":"relative.txt"}}' "${json[@]}")
[ "$out" = '200 {"error":"缺少参数 title（非空字符串）","kind":"error","ok":false}' ] || fail "import_novel order: $out"
printf '第一章 潮起\n海水涨了。\n' >"$HOME/in.txt"
out=$(call "Bearer $(token)" "{\"tool\":\"import_novel\",\"args\":{\"title\":\"潮\",\"path\":\"$HOME/in.txt\",\"rule\":\"default\"}}" "${json[@]}")
grep -q '^200 {"data":{"projectId":[0-9]*},"ok":true}$' <<<"$out" || fail "import_novel: $out"
rule=$(printf 'R%.0s' $(seq 1 5000))
out=$(call "Bearer $(token)" "{\"tool\":\"import_novel\",\"args\":{\"title\":\"潮\",\"path\":\"$HOME/in.txt\",\"rule\":\"$rule\"}}" "${json[@]}")
grep -q '^200 {"error":"rule 只能是 chapter（.*收到「R\{32\}…」","kind":"error","ok":false}$' <<<"$out" || fail "no rule: $out"

# A second name of a key's file (a hard link) is no way in nor out, and an
# overwrite replaces the name instead of writing into the file it names.
mkdir -p "$HOME/.ssh" "$HOME/Documents" "$data/storyboard_images"
printf '第一章 钥匙\nKEY\n' >"$HOME/.ssh/key.txt"
printf 'key bytes' >"$HOME/.ssh/pic.png"
printf 'png bytes' >"$data/storyboard_images/p.png"
ln "$HOME/.ssh/key.txt" "$HOME/Documents/hard.txt"
ln "$HOME/.ssh/pic.png" "$HOME/Documents/pic.png"
hard=$HOME/Documents/hard.txt
for args in "\"import_novel\",\"args\":{\"title\":\"钥\",\"path\":\"$hard\",\"rule\":\"default\"}" \
  "\"import_split_preview\",\"args\":{\"path\":\"$hard\",\"rule\":\"default\"}" \
  "\"parse_storyboard_import\",\"args\":{\"filePath\":\"$hard\"}" \
  "\"export_media_file\",\"args\":{\"relPath\":\"storyboard_images/p.png\",\"dest\":\"$HOME/Documents/pic.png\",\"overwrite\":true}"; do
  out=$(call "Bearer $(token)" "{\"tool\":$args}" "${json[@]}")
  grep -q '^200 {"error":"[A-Za-z]* 指向的文件还有别的硬链接（.*请先把文件复制一份.*","kind":"denied","ok":false}$' <<<"$out" ||
    fail "hard link: $out"
done
[ "$(cat "$HOME/.ssh/pic.png")" = 'key bytes' ] || fail "written through the hard link"
[ "$(q "SELECT count(*) FROM project WHERE title = '钥'")" = 0 ] || fail "the key was imported"
printf 'mine' >"$HOME/Documents/mine.png"
exec 4<"$HOME/Documents/mine.png"
out=$(call "Bearer $(token)" "{\"tool\":\"export_media_file\",\"args\":{\"relPath\":\"storyboard_images/p.png\",\"dest\":\"$HOME/Documents/mine.png\",\"overwrite\":true}}" "${json[@]}")
grep -q '^200 {"data":{"dest":".*","ok":true},"ok":true}$' <<<"$out" || fail "overwrite: $out"
[ "$(cat "$HOME/Documents/mine.png")|$(cat <&4)" = 'png bytes|mine' ] || fail "the old file was written into"
exec 4<&-

# An empty task list means no task yet: a kind or a shot that is none is said.
out=$(call "Bearer $(token)" '{"tool":"list_media_tasks_for_shot","args":{"shot_id":99999,"kind":"nonsense"}}' "${json[@]}")
[ "$out" = '200 {"error":"kind 只能是 video（图生视频）/ tts（配音）/ image（出图），收到「nonsense」","kind":"error","ok":false}' ] ||
  fail "no kind: $out"
out=$(call "Bearer $(token)" '{"tool":"list_media_tasks_for_shot","args":{"shot_id":99999,"kind":"video"}}' "${json[@]}")
[ "$out" = "200 {\"error\":\"未找到: 分镜 '99999' 不存在\",\"kind\":\"notfound\",\"ok\":false}" ] || fail "no shot: $out"
echo ok
