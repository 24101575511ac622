/*
 * Reads or compares all bytes from the stream's current position to its end, putting the position
 * back afterwards so a reader can still decode from the same place.
 */
#include "codecs/stream_bytes.h"

#include <algorithm>
#include <cstring>

#include "core/stream.h"

std::vector<uint8_t> ReadRest(TOVStream& stream) {
    const int64_t start = stream.Position();
    std::vector<uint8_t> bytes;
    const int64_t size = stream.Size() - start;
    if (size > 0) {
        bytes.resize(size_t(size));
        // The vector is cut to the count actually read; a failed read leaves it empty.
        bytes.resize(size_t(std::max<int64_t>(0, stream.Read(bytes.data(), size))));
    }
    stream.SetPosition(start);
    return bytes;
}

bool SameBytes(TOVStream& stream, const std::vector<uint8_t>& known) {
    const int64_t start = stream.Position();
    if (stream.Size() - start != int64_t(known.size())) return false;
    uint8_t block[16384];
    size_t at = 0;
    bool same = true;
    for (int64_t got; same && (got = stream.Read(block, sizeof block)) > 0; at += size_t(got))
        same = at + size_t(got) <= known.size() && std::memcmp(block, known.data() + at, size_t(got)) == 0;
    stream.SetPosition(start);
    return same && at == known.size();
}
