#!/usr/bin/env bash
# Fails on an include edge outside the allowed matrix of scripts/layers.txt,
# in the spirit of Chromium's DEPS: lower layers never include higher ones.
# Usage: scripts/check_layers.sh [source root]   (default: the checkout's src/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$here/../src}
rules=$here/layers.txt
cd "$root"

# Rule names and their allowed lists, read once.
declare -A allow=()
while IFS=: read -r name list; do allow[$name]=$list; done < <(grep -v '^\s*#' "$rules" | grep ':')

# The layer of a source file: the longest rule name that prefixes its path
# (lib.h, lib.cpp and state.h are layers of their own, and so are the files
# directly in services/, which every subsystem may include).
layer_of() {
  local f=$1 best="" name
  case $f in
    lib.h|lib.cpp) echo lib; return ;;
    state.h) echo state; return ;;
    services/*/*) ;;
    services/*) echo services/root; return ;;
  esac
  for name in "${!allow[@]}"; do
    if [[ $f == "$name"/* && ${#name} -gt ${#best} ]]; then best=$name; fi
  done
  echo "$best"
}

# A subsystem's public headers are the ones at its top and the sub-folder
# headers on the "public:" line; the other headers in its sub-folders are its
# internals, which another subsystem reaches only by naming the file on its
# own line. (The entry "services" of the two doors, which call into every
# service, grants the whole tree.)
declare -A public=()
for entry in ${allow[public]:-}; do public[$entry]=1; done
allowed() {  # allowed LAYER INCLUDE
  local layer=$1 inc=$2 entry
  [[ $inc == "$layer"/* ]] && return 0
  for entry in ${allow[$layer]}; do
    [[ $inc == "$entry" ]] && return 0
    [[ $inc == "$entry"/* ]] || continue
    if [[ $entry == services/* && $entry != */*/* && ${inc#"$entry"/} == */* && -z ${public[$inc]:-} ]]; then
      continue
    fi
    return 0
  done
  return 1
}

status=0
while IFS= read -r f; do
  layer=$(layer_of "$f")
  [ -z "$layer" ] && continue  # the shell and tools may include anything
  while IFS=: read -r line inc; do
    # The assistants' door is a front door like the page's commands: no
    # service calls back into it, whatever its line grants.
    if [[ $layer == services/* && $inc == mcp/* ]]; then
      echo "$f:$line: $layer may not include the assistants' door \"$inc\"" >&2
      status=1
    # Nor does a service reach the program's state whole: it gets a call's
    # context and the job start, whatever its line grants.
    elif [[ $layer == services/* && $inc == state.h ]]; then
      echo "$f:$line: $layer may not include the program's state \"state.h\" (a service gets a ServiceContext and a JobStart)" >&2
      status=1
    elif ! allowed "$layer" "$inc"; then
      echo "$f:$line: $layer may not include \"$inc\"" >&2
      status=1
    fi
  done < <(grep -n '^#include "' "$f" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/')
done < <(find . -path ./shell -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sed 's#^\./##' | sort)
# A folder is a namespace: every namespace that a file opens names its
# folder's (services/works/… is scrivane::works, its sub-folders included;
# commands/ scrivane::commands, mcp/ scrivane::mcp, shell/ scrivane::shell,
# database/ scrivane::db); the files directly in services/, shared/'s and the
# set-up's are scrivane's own, sub-namespaces of their folder's allowed.
folder_namespace() {
  case $1 in
    services/*/*) local sub=${1#services/}; echo "scrivane::${sub%%/*}" ;;
    database/*) echo scrivane::db ;;
    commands/* | mcp/* | shell/*) echo "scrivane::${1%%/*}" ;;
    *) echo scrivane ;;
  esac
}
while IFS= read -r f; do
  want=$(folder_namespace "$f")
  while IFS=: read -r line ns; do
    [[ $ns == "$want" || $ns == "$want"::* ]] && continue
    echo "$f:$line: the namespace $ns is not its folder's ($want)" >&2
    status=1
  done < <(grep -nE '^[[:space:]]*namespace[[:space:]]+scrivane(::[A-Za-z_0-9]+)*[[:space:]]*\{' "$f" |
    sed -E 's/^([0-9]+):[[:space:]]*namespace[[:space:]]+([A-Za-z_0-9:]+).*/\1:\2/')
done < <(find . \( -name '*.h' -o -name '*.cpp' \) -print | sed 's#^\./##' | sort)
# Among the services only the ffmpeg runner starts programs, so that every
# start has its deadline, its pipes drained and its error tail read.
while IFS= read -r hit; do
  echo "$hit: starts a program outside the ffmpeg runner (services/media/ffmpeg.cpp)" >&2
  status=1
done < <(grep -rnE --include='*.cpp' --include='*.h' \
  '\b(run_process|spawn_process|popen|std::system|execv?p?e?|posix_spawnp?)[[:space:]]*\(' services |
  grep -v '^services/media/ffmpeg\.cpp:' | grep -v '^[^:]*:[0-9]*:[[:space:]]*//' || true)
# Every tool of the bridge's catalogue has exactly one arm in the assistants'
# door (the rows of its kArms tables), and every arm is a tool's: a missing
# arm would show only when an assistant calls the tool.
catalogue=$root/../bridge/catalogue/tools.json
if [ -d mcp ] && [ -f "$catalogue" ]; then
  tools=$(sed -n 's/^      "name": "\([a-z0-9_]*\)",$/\1/p' "$catalogue" | sort)
  arms=$(find mcp -name '*.cpp' -print0 | xargs -0 awk '/ToolArm kArms\[\] = \{/ { on = 1 } on { print } on && /\};/ { on = 0 }' |
    grep -oE '\{"[a-z0-9_]+", ' | sed 's/{"\([a-z0-9_]*\)", /\1/' | sort || true)
  while IFS= read -r t; do
    [ -n "$t" ] || continue
    echo "bridge/catalogue/tools.json: the tool $t has no arm in mcp/" >&2
    status=1
  done < <(comm -23 <(echo "$tools") <(echo "$arms" | uniq))
  while IFS= read -r t; do
    [ -n "$t" ] || continue
    echo "mcp/: the arm $t is no tool of bridge/catalogue/tools.json" >&2
    status=1
  done < <(comm -13 <(echo "$tools") <(echo "$arms" | uniq))
  while IFS= read -r t; do
    [ -n "$t" ] || continue
    echo "mcp/: the tool $t has more than one arm" >&2
    status=1
  done < <(echo "$arms" | uniq -d)
fi
[ $status -eq 0 ] && echo "layers: every include edge is allowed; every namespace names its folder; programs start only in the ffmpeg runner; every tool has one arm"
exit $status
