#!/usr/bin/env bash
# The command tool's contract: answers as JSON lines, exit status 0/1/2,
# state kept between lines of one run.
set -euo pipefail
tool=$1
. "$(dirname "$0")/tool_env.sh"

out=$("$tool" get_all_config '{}') || fail "get_all_config exit $?"
[ "$out" = '{"ok":true,"data":[{"key":"language","value":"zh-CN"},{"key":"sidebar_collapsed","value":"false"},{"key":"theme","value":"light"}]}' ] || fail "get_all_config: $out"

refused "unknown command" Greet '{"name":"x"}'
[ "$out" = '{"ok":false,"error":"Command Greet not found"}' ] || fail "unknown: $out"

out=$(printf 'set_config {"key":"k","value":"v"}\nget_config {"key":"k"}\n' | "$tool") || fail "lines exit $?"
[ "$(printf '%s' "$out" | tail -1)" = '{"ok":true,"data":"v"}' ] || fail "lines: $out"

# Input that must be refused with an answer, not a crash: names and argument
# lines that are not UTF-8, and arguments nested far past the depth limit.
expect_error() {  # label expected-answer command...
  local label=$1 want=$2; shift 2
  set +e
  out=$("$@"); rc=$?
  set -e
  [ $rc -eq 1 ] || fail "$label exit $rc"
  [ "$out" = "$want" ] || fail "$label: $out"
}
expect_error "bad name" '{"ok":false,"error":"Command bad�name not found"}' "$tool" $'bad\xffname' '{}'
expect_error "bad args" '{"ok":false,"error":"arguments are not valid JSON: {�}"}' "$tool" get_config $'{\xff}'
expect_error "bad line" '{"ok":false,"error":"Command �( not found"}' \
  bash -c 'printf "\xc3\x28 {}\n" | "$0"' "$tool"
nest() { printf '{"projectId":1,"draft":%s%s}' "$(head -c "$1" /dev/zero | tr '\0' '[')" "$(head -c "$1" /dev/zero | tr '\0' ']')"; }
# One argument may hold 128 KiB; a line on standard input has no such limit.
expect_error "deep draft" '{"ok":false,"error":"JSON 嵌套层数超过 128 层"}' "$tool" create_bible_from_draft "$(nest 50000)"
{ printf 'create_bible_from_draft '; nest 100000; echo; } > "$XDG_DATA_HOME/deep.txt"
expect_error "deep line" '{"ok":false,"error":"JSON 嵌套层数超过 128 层"}' \
  bash -c '"$0" < "$1"' "$tool" "$XDG_DATA_HOME/deep.txt"

head -c 31 /dev/zero > "$XDG_DATA_HOME/com.scrivane.app/master.key"
set +e
err=$("$tool" get_all_config '{}' 2>&1 >/dev/null); rc=$?
set -e
[ $rc -eq 2 ] || fail "bad key exit $rc"
[ "$err" = "Failed to setup app: 主密钥文件损坏（长度非 32 字节）" ] || fail "bad key: $err"
[ "$(stat -c %s "$XDG_DATA_HOME/com.scrivane.app/master.key")" = 31 ] || fail "key rewritten"
echo ok
