#!/usr/bin/env bash
# Makes page.mmr, the page-sized picture of the decoding benchmark: an A4
# page at 300 dpi (2480 x 3508) of text lines and a few rules, coded by
# ImageMagick's group 4 writer and wrapped into .mmr records of 4,000 bytes.
# Needs ImageMagick, the DejaVu fonts and python3.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
text=""
for i in $(seq 1 70); do
  text+="Line $i: the quick brown fox jumps over the lazy dog, 0123456789 (pack my box with five dozen liquor jugs).\n"
done
convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 28 -fill black \
  -annotate +150+200 "$(printf "$text")" \
  -draw "rectangle 150,120 2330,130" -draw "rectangle 150,3380 2330,3390" \
  -draw "rectangle 1800,2900 2300,3300" -monochrome "$tmp/page.pbm"
convert "$tmp/page.pbm" "group4:$tmp/page.g4"
python3 - "$tmp/page.g4" page.mmr 2480 3508 <<'PY'
import sys
g4, out, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(g4, "rb").read()
head = bytearray(72)
head[66:68] = w.to_bytes(2, "big")
head[68:70] = h.to_bytes(2, "big")
body = bytearray()
for pos in range(0, len(data), 4000):
    chunk = data[pos:pos + 4000]
    body += (len(chunk) + 8).to_bytes(2, "big") + bytes(6) + chunk
open(out, "wb").write(bytes(head) + bytes(body))
PY
ls -l page.mmr
