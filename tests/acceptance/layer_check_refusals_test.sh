#!/usr/bin/env bash
# The layer check on a small planted tree with the real rules: another
# subsystem's include of a sub-folder's internals, a program started outside
# the ffmpeg runner, a service's include of the assistants' door or of the
# program's state, the MCP host's include of a service, the content types'
# include of AI writing, a namespace that is not its folder's (a service's or
# a door's) and a tool of the catalogue without an arm are refused; the public headers, a
# subsystem's own sub-folders, both doors, the runner itself and the
# namespaces of each folder pass.
set -euo pipefail
check=$(cd "$(dirname "$0")/../../scripts" && pwd)/check_layers.sh
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
root=$top/src
plant() { mkdir -p "$top/$(dirname "$1")"; printf '%s\n' "$2" > "$top/$1"; }
catalogue() {  # the tools' entries as the catalogue writes them
  local body="" t
  for t in "$@"; do body+="    {
      \"name\": \"$t\",
      \"record\": \"NoArgs\"
    },
"; done
  plant bridge/catalogue/tools.json "{
  \"tools\": [
${body%,
}
  ],
  \"records\": {\"NoArgs\": {\"fields\": [{\"name\": \"alpha_field\"}]}}
}"
}

plant src/services/material/ok.cpp '#include "services/storyboard/images/candidates.h"
#include "services/film/film_records.h"'
plant src/services/film/covers/own.cpp '#include "services/film/assembly/film_clip.h"
namespace scrivane::film {'
plant src/services/shots/rows.h 'namespace scrivane::shots {'
plant src/services/service_context.h 'namespace scrivane {
namespace film {'
plant src/services/mcp_host/rpc.cpp '#include "services/service_context.h"
#include "services/job_start.h"'
plant src/services/content_type/mod.h '#include "services/works/story_context.h"
#include "services/content_type/requests.h"'
plant src/commands/film/film.cpp '#include "services/film/assembly/film_build.h"'
plant src/services/media/ffmpeg.cpp 'auto r = run_process(argv);'
plant src/mcp/media_arms.cpp '#include "services/film/assembly/film_build.h"
#include "state.h"
constexpr ToolArm kArms[] = {
    {"alpha", alpha},
};'
plant src/mcp/product_arms.cpp 'constexpr ToolArm kArms[] = {{"beta", beta}};'
plant src/lib.cpp '#include "mcp/dispatch.h"'
plant src/database/rows.h 'namespace scrivane::db {'
plant src/shell/window.cpp 'namespace scrivane::shell::placement {'
catalogue alpha beta
if ! out=$("$check" "$root" 2>&1); then echo "a clean tree was refused: $out"; exit 1; fi

plant src/services/material/bad.cpp '#include "services/film/assembly/film_clip.h"'
plant src/services/film/covers/start.cpp 'int r = std::system("ffmpeg -version");'
plant src/services/mcp_host/call_back.cpp '#include "mcp/dispatch.h"'
plant src/services/mcp_host/host.h '#include "services/job_start.h"
#include "state.h"'
plant src/services/mcp_host/reach.cpp '#include "services/works/project.h"'
plant src/services/content_type/novel.cpp '#include "services/writing/records.h"'
plant src/services/shots/records.h 'namespace scrivane::storyboard {'
plant src/services/media/ffmpeg_download.cpp 'namespace scrivane {'
plant src/commands/film/covers.cpp 'namespace scrivane::film {'
catalogue alpha beta gamma
if out=$("$check" "$root" 2>&1); then echo "the planted tree passed: $out"; exit 1; fi
grep -qF 'services/material/bad.cpp:1: services/material may not include "services/film/assembly/film_clip.h"' <<<"$out" ||
  { echo "no refusal of the internal include: $out"; exit 1; }
grep -qF 'services/film/covers/start.cpp:1:' <<<"$out" && grep -qF 'starts a program outside the ffmpeg runner' <<<"$out" ||
  { echo "no refusal of the program start: $out"; exit 1; }
grep -qF 'services/mcp_host/call_back.cpp:1: services/mcp_host may not include the assistants'"'"' door "mcp/dispatch.h"' <<<"$out" ||
  { echo "no refusal of the service that includes the door: $out"; exit 1; }
grep -qF 'services/mcp_host/host.h:2: services/mcp_host may not include the program'"'"'s state "state.h"' <<<"$out" ||
  { echo "no refusal of the service that includes the state: $out"; exit 1; }
grep -qF 'services/mcp_host/reach.cpp:1: services/mcp_host may not include "services/works/project.h"' <<<"$out" ||
  { echo "no refusal of the MCP host's include of a service: $out"; exit 1; }
grep -qF 'services/content_type/novel.cpp:1: services/content_type may not include "services/writing/records.h"' <<<"$out" ||
  { echo "no refusal of the content types' include of AI writing: $out"; exit 1; }
grep -qF 'services/shots/records.h:1: the namespace scrivane::storyboard is not its folder'"'"'s (scrivane::shots)' <<<"$out" ||
  { echo "no refusal of a namespace that is another folder's: $out"; exit 1; }
grep -qF 'services/media/ffmpeg_download.cpp:1: the namespace scrivane is not its folder'"'"'s (scrivane::media)' <<<"$out" ||
  { echo "no refusal of a subsystem file in the bare namespace: $out"; exit 1; }
grep -qF 'commands/film/covers.cpp:1: the namespace scrivane::film is not its folder'"'"'s (scrivane::commands)' <<<"$out" ||
  { echo "no refusal of a door file in a service's namespace: $out"; exit 1; }
grep -qF 'the tool gamma has no arm in mcp/' <<<"$out" || { echo "no refusal of the tool without an arm: $out"; exit 1; }
[ "$(grep -c . <<<"$out")" -eq 10 ] || { echo "refusals beyond the ten planted: $out"; exit 1; }
echo "layer check refusals: ok"
