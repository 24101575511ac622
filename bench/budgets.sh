#!/usr/bin/env bash
# What hostile or merely unusual files cost: peak memory (RSS) and time of quorvix-tool on
#  - a zip of a 30000 x 30000 PNG of 2.6 MB (a thumbnail: reduced while decoded),
#  - a zip of one 4 GiB entry of zeros named z.png (sparse on disk; the entry cap and the sniff),
#  - an animated WebP of 230 KB whose canvas is 30000 x 30000 (the decode budget).
# bench/budgets.sh        (the files are made in a temporary folder; the tool's base is about 20 MB)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}" zip time gcc
quorvix_build "$ROOT" "$ROOT/build/bench" Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF
TOOL="$ROOT/build/bench/tools/quorvix-tool"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

python3 - big.png <<'PY'
import sys, zlib, struct
w = h = 30000
out = open(sys.argv[1], 'wb')
def chunk(t, d):
    out.write(struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff))
out.write(b'\x89PNG\r\n\x1a\n')
chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
c = zlib.compressobj(9)
row = b'\x00' + b'\x40\x80\xc0' * w
parts = [c.compress(row) for _ in range(h)]
parts.append(c.flush())
chunk(b'IDAT', b''.join(parts))
chunk(b'IEND', b'')
PY
zip -q -0 big.zip big.png

truncate -s 4G z.png
zip -q -1 huge.zip z.png
rm z.png

# One 16 x 16 frame through libwebp's animation encoder, then the canvas widened to 30000 x 30000
# and an unknown chunk of 230 KB added (the file then passes any check against its size).
cat > anim.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webp/encode.h>
#include <webp/mux.h>
int main(void) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(16, 16, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    for (int i = 0; i < 2; ++i) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = picture.height = 16;
        picture.use_argb = 1;
        WebPPictureAlloc(&picture);
        for (int p = 0; p < 256; ++p) picture.argb[p] = i ? 0xFF20C020u : 0xFFC02020u;
        WebPAnimEncoderAdd(encoder, &picture, i * 100, &config);
        WebPPictureFree(&picture);
    }
    WebPAnimEncoderAdd(encoder, NULL, 200, NULL);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    const unsigned side = 30000 - 1, padding = 230 * 1024;
    unsigned char* bytes = malloc(data.size + 8 + padding);
    memcpy(bytes, data.bytes, data.size);
    for (int k = 0; k < 3; ++k) bytes[24 + k] = bytes[27 + k] = (unsigned char)(side >> (8 * k));
    memcpy(bytes + data.size, "ZZZZ", 4);
    for (int k = 0; k < 4; ++k) bytes[data.size + 4 + k] = (unsigned char)(padding >> (8 * k));
    memset(bytes + data.size + 8, 0, padding);
    const size_t size = data.size + 8 + padding;
    for (int k = 0; k < 4; ++k) bytes[4 + k] = (unsigned char)((size - 8) >> (8 * k));
    fwrite(bytes, 1, size, stdout);
    return 0;
}
C
gcc -O1 anim.c -o anim $(pkg-config --cflags --libs libwebpmux libwebp) && ./anim > canvas.webp

measure() {  # LABEL COMMAND...
  local label="$1"; shift
  /usr/bin/time -f "%e s  %M KB" -o time.txt "$@" >/dev/null 2>&1 || true
  printf '%-44s %s\n' "$label" "$(cat time.txt | tail -1)"
}
echo "files: big.png $(stat -c %s big.png) bytes, huge.zip $(stat -c %s huge.zip) bytes, canvas.webp $(stat -c %s canvas.webp) bytes"
measure "tool base (plugin)" "$TOOL" plugin
measure "thumbs of the 30000 x 30000 PNG in a zip" "$TOOL" thumbs big.zip --no-cache
measure "thumbs of the 4 GiB-entry zip" "$TOOL" thumbs huge.zip --no-cache
measure "info of the 4 GiB entry" "$TOOL" info huge.zip/z.png
measure "info of the 230 KB WebP (30000 x 30000 canvas)" "$TOOL" info canvas.webp
measure "decode of the 230 KB WebP" "$TOOL" decode canvas.webp out.pam
