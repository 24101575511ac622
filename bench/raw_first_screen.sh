#!/usr/bin/env bash
# Camera RAW against JPEG (offscreen): a folder of 100 DNG files of 24 MP (6000 x 4000 Bayer
# data, 16 bits, with a full-size embedded JPEG preview, as cameras write them) and a folder of
# the same previews saved as JPEG files, each shown in a thumbnail view set up as the window
# sets it up (window_bench window): the time to the first screen of thumbnails complete, RUNS
# times each, alternating, after one untimed run each (both from the page cache); the medians
# and their ratio. The 100 files of a folder are links to one file (the page cache holds them).
#   bench/raw_first_screen.sh [WORK-DIR] [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WORK="${1:-/tmp/quorvix-raw}"
RUNS="${2:-7}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}"
cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF >/dev/null
cmake --build "$ROOT/build/bench" -j "$(nproc)" --target window_bench
export QT_QPA_PLATFORM=offscreen
BENCH="$ROOT/build/bench/bench/window_bench"

if [ ! -f "$WORK/raw/IMG_0100.dng" ]; then
  mkdir -p "$WORK/raw" "$WORK/jpeg"
  # A 24 MP scene (smooth colour under fine grain, as a photo), its JPEG made by libjxl's tools.
  python3 - "$WORK/scene.ppm" <<'PY'
import sys
w, h = 6000, 4000
grain = [((i * 2654435761) >> 13) % 9 for i in range(3 * w)]
base = bytes(min(255, 40 + (x // 3) * 160 // w + (50 if x % 3 == 2 else 0) + grain[x]) for x in range(3 * w))
with open(sys.argv[1], 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (w, h))
    for y in range(h):
        shift = y * 60 // h
        table = bytes(min(255, v + shift) for v in range(256))
        f.write(base.translate(table))
PY
  cjxl "$WORK/scene.ppm" "$WORK/scene.jxl" -d 2 -e 3 >/dev/null 2>&1
  djxl "$WORK/scene.jxl" "$WORK/preview.jpg" --jpeg_quality=90 >/dev/null 2>&1
  # The DNG: IFD0 a small thumbnail and the DNG tags, sub-IFD 1 the Bayer data, sub-IFD 2 the
  # preview (compression 7, the JPEG as its one strip).
  python3 - "$WORK/preview.jpg" "$WORK/camera.dng" <<'PY'
import struct, sys
jpeg = open(sys.argv[1], 'rb').read()
w, h = 6000, 4000
def entry(tag, typ, count, value):
    return (tag, typ, count, value)
SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 11: 4}
out = bytearray(b'II*\x00\x00\x00\x00\x00')
def align():
    if len(out) % 2: out.append(0)
def put(data):
    align(); at = len(out); out.extend(data); return at
def ifd(entries):
    # entries: (tag, type, count, bytes-of-values); values over 4 bytes go after the data
    blobs = {}
    for tag, typ, count, data in entries:
        if len(data) > 4: blobs[tag] = put(data)
    align(); at = len(out)
    out.extend(struct.pack('<H', len(entries)))
    for tag, typ, count, data in sorted(entries):
        value = struct.pack('<I', blobs[tag]) if tag in blobs else data.ljust(4, b'\x00')
        out.extend(struct.pack('<HHI', tag, typ, count) + value)
    out.extend(b'\x00\x00\x00\x00')
    return at
S = lambda v: struct.pack('<H', v); L = lambda v: struct.pack('<I', v)
raw_row = bytes(((i * 97) % 4096).to_bytes(2, 'little')[j] for i in range(64) for j in range(2))
raw_at = put(raw_row * (w * h // 64))
preview_at = put(jpeg)
thumb_at = put(bytes([128]) * (8 * 6 * 3))
raw_ifd = ifd([(254, 4, 1, L(0)), (256, 4, 1, L(w)), (257, 4, 1, L(h)), (258, 3, 1, S(16)), (259, 3, 1, S(1)),
               (262, 3, 1, S(32803)), (273, 4, 1, L(raw_at)), (277, 3, 1, S(1)), (278, 4, 1, L(h)),
               (279, 4, 1, L(w * h * 2)), (284, 3, 1, S(1)), (33421, 3, 2, S(2) + S(2)), (33422, 1, 4, bytes([0, 1, 1, 2])),
               (50717, 3, 1, S(4095))])
preview_ifd = ifd([(254, 4, 1, L(1)), (256, 4, 1, L(w)), (257, 4, 1, L(h)), (258, 3, 3, S(8) * 3), (259, 3, 1, S(7)),
                   (262, 3, 1, S(6)), (273, 4, 1, L(preview_at)), (277, 3, 1, S(3)), (278, 4, 1, L(h)),
                   (279, 4, 1, L(len(jpeg)))])
identity = b''.join(struct.pack('<ii', v, 1) for v in (1, 0, 0, 0, 1, 0, 0, 0, 1))
first = ifd([(254, 4, 1, L(1)), (256, 4, 1, L(8)), (257, 4, 1, L(6)), (258, 3, 3, S(8) * 3), (259, 3, 1, S(1)),
             (262, 3, 1, S(2)), (271, 2, 8, b'Quorvix\x00'), (272, 2, 5, b'Test\x00'), (273, 4, 1, L(thumb_at)),
             (274, 3, 1, S(1)), (277, 3, 1, S(3)), (278, 4, 1, L(6)), (279, 4, 1, L(144)),
             (330, 4, 2, L(raw_ifd) + L(preview_ifd)), (50706, 1, 4, bytes([1, 4, 0, 0])),
             (50708, 2, 13, b'Quorvix Test\x00'), (50721, 10, 9, identity)])
out[4:8] = L(first)
open(sys.argv[2], 'wb').write(out)
PY
  for i in $(seq -w 1 100); do
    ln -f "$WORK/camera.dng" "$WORK/raw/IMG_0$i.dng"
    ln -f "$WORK/preview.jpg" "$WORK/jpeg/IMG_0$i.jpg"
  done
  rm -f "$WORK/scene.ppm"
fi
cat "$WORK/camera.dng" "$WORK/preview.jpg" >/dev/null

first_screen() { "$BENCH" window "$1" 2>/dev/null | sed -n 's/.*first screen ([0-9]* cells) \([0-9]*\) ms.*/\1/p'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "== RAW: $WORK/raw ($(du -h "$WORK/camera.dng" | cut -f1) a file)"
"$BENCH" window "$WORK/raw" 2>/dev/null | grep -E "^window|^fill"
echo "== JPEG: $WORK/jpeg ($(du -h "$WORK/preview.jpg" | cut -f1) a file)"
"$BENCH" window "$WORK/jpeg" 2>/dev/null | grep -E "^window|^fill"
raw=() jpeg=()
for _ in $(seq "$RUNS"); do
  raw+=("$(first_screen "$WORK/raw")")
  jpeg+=("$(first_screen "$WORK/jpeg")")
done
r=$(median "${raw[@]}") j=$(median "${jpeg[@]}")
echo "first screen, $RUNS runs each (ms): RAW ${raw[*]}; JPEG ${jpeg[*]}"
awk -v r="$r" -v j="$j" 'BEGIN { printf "median: RAW %d ms, JPEG %d ms; RAW / JPEG = %.2f (target at most 1.30)\n", r, j, r / j }'
