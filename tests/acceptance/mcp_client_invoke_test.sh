#!/usr/bin/env bash
# The AI assistant set-up as the page drives it, through scrivane-invoke (the
# bridge scrivane-mcp is built beside it), in a fake home with assistants'
# config files. Usage: mcp_client_invoke_test.sh SCRIVANE_INVOKE
set -euo pipefail
tool=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data
mkdir -p "$HOME/.codex" "$HOME/.codex-instance-2" "$HOME/.codex-instance-10" "$HOME/.codex-instance-x" "$XDG_CONFIG_HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }
data() { jq -c '.data' <<< "$1"; }
call() { "$tool" "$1" "$2" || fail "$1 $2"; }

out=$(call resolve_sidecar_info '{}')
[ "$(jq -r '.data.path' <<< "$out")" = "$(dirname "$tool")/scrivane-mcp" ] || fail "sidecar: $out"
[ "$(jq -c '.data | [.found, .exists, .flavor, .entryName]' <<< "$out")" = '[true,true,"prod","scrivane"]' ] || fail "sidecar: $out"

out=$(call discover_mcp_targets '{"client":"codex"}')
[ "$(jq -c '[.data[] | [.isGlobal, .instanceNumber]]' <<< "$out")" = '[[true,0],[false,2],[false,10]]' ] || fail "targets: $out"

# Claude Code, twice: one live token of the name, a file in jq -S form, private once it holds a token.
printf '%s' '{"projects":{"/w":{"x":1}},"mcpServers":{"other":{"command":"o"}}}' > "$HOME/.claude.json"
chmod 644 "$HOME/.claude.json"
out=$(call setup_mcp_for_client '{"input":{"client":"claude_code"}}')
[ "$(jq -c '.data | [.configPath, .tokenName, .replacedCount]' <<< "$out")" = "[\"$HOME/.claude.json\",\"Claude Code\",0]" ] || fail "setup: $out"
out=$(call setup_mcp_for_client '{"input":{"client":"claude_code","scope":"user"}}')
[ "$(jq '.data.replacedCount' <<< "$out")" = 1 ] || fail "second setup: $out"
[ "$(printf '%s' "$(jq -S . "$HOME/.claude.json")")" = "$(cat "$HOME/.claude.json")" ] || fail "not in sorted form"
[ "$(jq -c '.mcpServers.other' "$HOME/.claude.json")" = '{"command":"o"}' ] || fail "other server lost"
[ "$(stat -c %a "$HOME/.claude.json")" = 600 ] || fail "mode $(stat -c %a "$HOME/.claude.json")"
[ "$(jq -r '.mcpServers.scrivane.env.SCRIVANE_RPC_ENDPOINT' "$HOME/.claude.json")" = "$XDG_DATA_HOME/com.scrivane.app/mcp-rpc.json" ] || fail "endpoint path"
out=$(call list_mcp_tokens '{}')
[ "$(jq '[.data[] | select(.name == "Claude Code" and (.revoked | not))] | length' <<< "$out")" = 1 ] || fail "tokens: $out"

# Codex instance 10, its comments kept.
printf '# mine\n[mcp_servers.other] # keep\ncommand = "o"\n' > "$HOME/.codex-instance-10/config.toml"
out=$(call setup_mcp_for_client "{\"input\":{\"client\":\"codex\",\"configPath\":\"$HOME/.codex-instance-10/config.toml\",\"tokenName\":\"Codex #10\"}}")
head -3 "$HOME/.codex-instance-10/config.toml" | cmp -s - <(printf '# mine\n[mcp_servers.other] # keep\ncommand = "o"\n') || fail "codex head changed"
grep -q '^\[mcp_servers.scrivane.env\]$' "$HOME/.codex-instance-10/config.toml" || fail "no env table"
out=$(call mcp_client_status '{}')
[ "$(jq -c '[.data[] | [.client, .connected]]' <<< "$out")" = '[["claude_code",true],["codex",true],["claude_desktop",false],["cursor",false]]' ] || fail "status: $out"

# Codex instance 2 under the default name leaves instance 10's token live;
# revoked, the instance's token shows in its target's status.
out=$(call setup_mcp_for_client "{\"input\":{\"client\":\"codex\",\"configPath\":\"$HOME/.codex-instance-2/config.toml\"}}")
[ "$(jq '.data.replacedCount' <<< "$out")" = 0 ] || fail "instance 2: $out"
out=$(call setup_mcp_for_client "{\"input\":{\"client\":\"codex\",\"configPath\":\"$HOME/.codex-instance-10/config.toml\",\"tokenName\":\"Codex\"}}")
[ "$(jq '.data.replacedCount' <<< "$out")" = 1 ] || fail "instance 10 again: $out"
id=$(jq -r '.data.tokenId' <<< "$out")
call revoke_mcp_token "{\"id\":\"$id\"}" >/dev/null
out=$(call discover_mcp_targets '{"client":"codex"}')
[ "$(jq -c '[.data[] | [.instanceNumber, .integrated, .tokenLive]]' <<< "$out")" = '[[0,false,null],[2,true,true],[10,true,false]]' ] || fail "token status: $out"

# Refusals answer the page's texts.
set +e
out=$("$tool" setup_mcp_for_client "{\"input\":{\"client\":\"codex\",\"configPath\":\"$HOME/elsewhere.toml\"}}")
set -e
[ "$(jq -r '.error.message' <<< "$out")" = "参数无效: 非法的目标配置路径（不在可接入实例列表内）：$HOME/elsewhere.toml" ] || fail "stranger: $out"
printf 'model = ' > "$HOME/.codex/config.toml"
set +e
out=$("$tool" setup_mcp_for_client '{"input":{"client":"codex"}}')
set -e
case $(jq -r '.error.message' <<< "$out") in *"解析 Codex config.toml 失败："*) ;; *) fail "parse error: $out" ;; esac
[ "$(cat "$HOME/.codex/config.toml")" = 'model = ' ] || fail "bad toml rewritten"

# A token goes only into a listed file, however its name is spelt; a project's
# .mcp.json (no token) never into a hidden or a system folder.
mkdir -p "$HOME/.ssh" "$HOME/novel"
for path in "$HOME/.ssh/.mcp.json" "$HOME/../.mcp.json" /proc/.mcp.json; do
  out=$("$tool" setup_mcp_for_client "{\"input\":{\"client\":\"claude_code\",\"configPath\":\"$path\"}}" || true)
  [ "$(jq -r '.error.message' <<< "$out")" = "参数无效: 非法的目标配置路径（不在可接入实例列表内）：$path" ] || fail "user scope $path: $out"
done
for pair in "$HOME/.ssh|隐藏" "$HOME/novel/../.ssh|隐藏" "/proc|系统"; do
  folder=$(realpath -m "${pair%|*}")
  out=$("$tool" setup_mcp_for_client "{\"input\":{\"client\":\"claude_code\",\"scope\":\"project\",\"projectPath\":\"${pair%|*}\"}}" || true)
  [ "$(jq -r '.error.message' <<< "$out")" = "参数无效: 不往${pair#*|}文件夹里写 .mcp.json：$folder（请填写写作项目自己的目录）" ] || fail "project $pair: $out"
done
[ -z "$(ls -A "$HOME/.ssh")" ] && [ ! -e "$root/.mcp.json" ] || fail "a refused file was written"

# Removal: the entry goes, the token stays listed; a second removal touches nothing.
out=$(call remove_mcp_from_client '{"client":"claude_code"}')
[ "$(jq -c '.data' <<< "$out")" = "{\"configPath\":\"$HOME/.claude.json\",\"removed\":true}" ] || fail "remove: $out"
before=$(stat -c '%Y.%y' "$HOME/.claude.json")
out=$(call remove_mcp_from_client '{"client":"claude_code","configPath":null}')
[ "$(jq '.data.removed' <<< "$out")" = false ] || fail "second remove: $out"
[ "$(stat -c '%Y.%y' "$HOME/.claude.json")" = "$before" ] || fail "file touched"
out=$(call list_mcp_tokens '{}')
[ "$(jq '[.data[] | select(.name == "Claude Code" and (.revoked | not))] | length' <<< "$out")" = 1 ] || fail "token gone: $out"

# Set up globally and for instance 2, the global file copied over the
# instance's, then the global set-up again: the copy's token stays live.
mkdir -p "$HOME/.claude-instance-2"
call setup_mcp_for_client '{"input":{"client":"claude_code"}}' >/dev/null
call setup_mcp_for_client "{\"input\":{\"client\":\"claude_code\",\"configPath\":\"$HOME/.claude-instance-2/.claude.json\"}}" >/dev/null
cp "$HOME/.claude.json" "$HOME/.claude-instance-2/.claude.json"
out=$(call setup_mcp_for_client '{"input":{"client":"claude_code"}}')
[ "$(jq '.data.replacedCount' <<< "$out")" = 0 ] || fail "the copy's token replaced: $out"
out=$(call discover_mcp_targets '{"client":"claude_code"}')
[ "$(jq -c '[.data[] | [.instanceNumber, .tokenLive]]' <<< "$out")" = '[[0,true],[2,true]]' ] || fail "copy's token: $out"
echo "mcp client invoke: ok"
