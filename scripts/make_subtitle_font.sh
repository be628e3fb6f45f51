#!/usr/bin/env bash
# Makes the subtitle font that the program carries, and its licence text,
# from Debian's fonts-noto-cjk with fonttools (python3-fonttools):
# Noto Sans CJK SC Bold cut down to GB2312 (plus printable ASCII and the
# few marks that subtitle line breaking knows), CFF outlines kept. Layout
# features and hints go: subtitles are measured by their plain advance
# widths, which then match what libass draws, and libass renders unhinted.
# Usage: scripts/make_subtitle_font.sh [output folder]
#        (default src/services/film/font)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../src/services/film/font}
collection=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
copyright=/usr/share/doc/fonts-noto-cjk/copyright
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

"$py" - "$collection" "$work/unicodes.txt" <<'PY'
import sys
from fontTools.ttLib import TTCollection
fonts = TTCollection(sys.argv[1]).fonts
index = next(i for i, f in enumerate(fonts)
             if f["name"].getDebugName(1) == "Noto Sans CJK SC" and f["name"].getDebugName(2) == "Bold")
assert index == 2, index  # the face passed to the subsetter below
codes = set(range(0x20, 0x7F))
for hi in range(0xA1, 0xF8):
    for lo in range(0xA1, 0xFF):
        try:
            codes.update(map(ord, bytes([hi, lo]).decode("gb2312")))
        except UnicodeDecodeError:
            pass
codes.update([0x2014, 0x00B7, 0x00A5])  # em dash, middle dot, yen of the line-break classes
open(sys.argv[2], "w").write(",".join("U+%04X" % c for c in sorted(codes)))
PY

"$py" -m fontTools.subset "$collection" --font-number=2 \
  --unicodes-file="$work/unicodes.txt" \
  --layout-features= --no-hinting \
  --drop-tables+=vhea,vmtx,VORG,GSUB,GPOS,GDEF \
  --output-file="$out/NotoSansCJKsc-Bold-GB2312.otf"

{
  printf '%s\n' \
    "Noto Sans CJK SC Bold, reduced to the GB2312 character set, carried by Scrivane as its subtitle font." \
    "The upstream Noto Sans CJK fonts are © 2014-2021 Adobe (http://www.adobe.com/), released under the SIL Open Font License, Version 1.1." \
    "The licence text of the upstream release, as Debian's fonts-noto-cjk package carries it, follows unchanged." \
    ""
  # The licence paragraph of the Debian copyright file, its one-space indent
  # and "." paragraph marks undone.
  awk '/^License: SIL-1.1$/ && seen++ { on = 1; next }
       on && /^[^ ]/ { exit }
       on { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' "$copyright"
} > "$out/OFL.txt"
ls -l "$out"
sha256sum "$out"/*
