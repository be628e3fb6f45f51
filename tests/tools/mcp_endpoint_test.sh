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

# A restart writes a new token; the old one is refused from then on.
stop
start
[ "$(token)" != "$old" ] || fail "same token after restart"
[ "$(call "Bearer $old" '{"tool":"nope"}' "${json[@]}")" = '401 {"error":"无效 token","kind":"auth","ok":false}' ] ||
  fail "old token accepted"
[ "$(call "Bearer $(token)" '{"tool":"nope"}' "${json[@]}" | cut -d' ' -f1)" = 200 ] || fail "new token refused"

# The command tool does not start the endpoint: the running one's file stays.
before=$(cat "$file")
"$tool" list_projects '{}' >/dev/null
[ "$(cat "$file")" = "$before" ] || fail "the command tool replaced the endpoint file"
echo ok
