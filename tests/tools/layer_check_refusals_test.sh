#!/usr/bin/env bash
# The layer check on a small planted tree with the real rules: another
# subsystem's include of a sub-folder's internals and a program started
# outside the ffmpeg runner are refused; the public headers, a subsystem's
# own sub-folders, the command layer and the runner itself pass.
set -euo pipefail
check=$(cd "$(dirname "$0")/../../scripts" && pwd)/check_layers.sh
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
plant() { mkdir -p "$root/$(dirname "$1")"; printf '%s\n' "$2" > "$root/$1"; }

plant services/material/ok.cpp '#include "services/storyboard/images/candidates.h"
#include "services/film/film_records.h"'
plant services/film/covers/own.cpp '#include "services/film/assembly/film_clip.h"'
plant commands/film/film.cpp '#include "services/film/assembly/film_build.h"'
plant services/media/ffmpeg.cpp 'auto r = run_process(argv);'
if ! out=$("$check" "$root" 2>&1); then echo "a clean tree was refused: $out"; exit 1; fi

plant services/material/bad.cpp '#include "services/film/assembly/film_clip.h"'
plant services/film/covers/start.cpp 'int r = std::system("ffmpeg -version");'
if out=$("$check" "$root" 2>&1); then echo "the planted tree passed: $out"; exit 1; fi
grep -qF 'services/material/bad.cpp:1: services/material may not include "services/film/assembly/film_clip.h"' <<<"$out" ||
  { echo "no refusal of the internal include: $out"; exit 1; }
grep -qF 'services/film/covers/start.cpp:1:' <<<"$out" && grep -qF 'starts a program outside the ffmpeg runner' <<<"$out" ||
  { echo "no refusal of the program start: $out"; exit 1; }
[ "$(grep -c . <<<"$out")" -eq 2 ] || { echo "refusals beyond the two planted: $out"; exit 1; }
echo "layer check refusals: ok"
