#!/usr/bin/env bash
# tools/gallery.exe at UI scales 1 and 1.5: every composition is written as a
# PNG of its design size times the scale.
#   gallery.sh BUILD WINE_RUNNER
set -uo pipefail
build=$1 wine_run=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# name design-width design-height
sizes="buttons 480 250
checkbox 380 150
progress 380 130
text 380 230
dialog 400 200
pictures 380 170"

for scale in 1 1.5; do
  out="$work/$scale"
  mkdir -p "$out"
  timeout 120 "$wine_run" "$build/tools/gallery.exe" "Z:${out//\//\\}" "$scale" >"$work/log" 2>&1 \
    || fail "gallery at $scale: $(cat "$work/log")"
  while read -r name w h; do
    file="$out/gallery_$name.png"
    [ -s "$file" ] || fail "$file missing"
    want="$(awk -v w="$w" -v h="$h" -v s="$scale" 'BEGIN { printf "%d %d", int(w * s + 0.5), int(h * s + 0.5) }')"
    got="$(/usr/bin/python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
print(*struct.unpack(">II", data[16:24]))' "$file")" || fail "$file is not a PNG"
    [ "$got" = "$want" ] || fail "$file is $got, not $want"
  done <<<"$sizes"
done
# The dialog keeps per-pixel alpha: its corner is fully transparent.
/usr/bin/python3 - "$work/1/gallery_dialog.png" <<'PY' || fail "the dialog's corner is not transparent"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat, width = 8, b"", 0
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        assert depth == 8 and colour == 6, (depth, colour)
    if kind == b"IDAT":
        idat += body
    pos += 12 + n
row = zlib.decompress(idat)[:1 + width * 4]
# Undo the first row's filter: with no row above, Up is None and Paeth is Sub.
raw = bytearray(row[1:])
if row[0] in (1, 3, 4):
    for i in range(4, len(raw)):
        left = raw[i - 4]
        raw[i] = (raw[i] + (left // 2 if row[0] == 3 else left)) & 0xFF
sys.exit(0 if raw[3] == 0 and raw[200 * 4 + 3] == 255 else 1)
PY
echo "gallery: six compositions at scales 1 and 1.5, the dialog with transparent corners"
