#!/usr/bin/env bash
# The command tool's contract: answers as JSON lines, exit status 0/1/2,
# state kept between lines of one run.
set -euo pipefail
tool=$1
export XDG_DATA_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$tool" get_all_config '{}') || fail "get_all_config exit $?"
[ "$out" = '{"ok":true,"data":[{"key":"language","value":"zh-CN"},{"key":"sidebar_collapsed","value":"false"},{"key":"theme","value":"light"}]}' ] || fail "get_all_config: $out"

set +e
out=$("$tool" Greet '{"name":"x"}'); rc=$?
set -e
[ $rc -eq 1 ] || fail "unknown command exit $rc"
[ "$out" = '{"ok":false,"error":"Command Greet not found"}' ] || fail "unknown: $out"

out=$(printf 'set_config {"key":"k","value":"v"}\nget_config {"key":"k"}\n' | "$tool") || fail "lines exit $?"
[ "$(printf '%s' "$out" | tail -1)" = '{"ok":true,"data":"v"}' ] || fail "lines: $out"

head -c 31 /dev/zero > "$XDG_DATA_HOME/com.scrivane.app/master.key"
set +e
err=$("$tool" get_all_config '{}' 2>&1 >/dev/null); rc=$?
set -e
[ $rc -eq 2 ] || fail "bad key exit $rc"
[ "$err" = "Failed to setup app: 主密钥文件损坏（长度非 32 字节）" ] || fail "bad key: $err"
[ "$(stat -c %s "$XDG_DATA_HOME/com.scrivane.app/master.key")" = 31 ] || fail "key rewritten"
echo ok
