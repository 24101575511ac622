/*
 * Collects the ICC profile of a JPEG stream from its APP2 segments whose payload begins with the
 * ICC_PROFILE tag. ByteReader buffers the stream, and the scan jumps from each 0xFF byte to the
 * marker after it. Segments with a length field are read or skipped whole, while other bytes are
 * scanned one by one. Chunks are kept by sequence number and joined in ascending order, and the
 * stream's position is put back.
 */
#include "codecs/jpeg_icc_scan.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/stream.h"

namespace {

constexpr size_t kBlock = 65536;
constexpr char kIccTag[] = "ICC_PROFILE";  // 12 bytes with its zero

// Byte source over the stream in 64 KiB blocks.
class ByteReader {
public:
    explicit ByteReader(TOVStream& stream) : stream_(stream), buffer_(kBlock) {}
    bool Next(uint8_t& byte) {
        if (at_ == size_ && !Fill()) return false;
        byte = buffer_[at_++];
        return true;
    }
    // Moves to the next 0xFF byte; false at the end.
    bool SkipToFF() {
        for (;;) {
            if (at_ == size_ && !Fill()) return false;
            const void* hit = std::memchr(buffer_.data() + at_, 0xFF, size_ - at_);
            if (hit) {
                // at_ points after the 0xFF, so the next Next returns the marker byte.
                at_ = size_t(static_cast<const uint8_t*>(hit) - buffer_.data()) + 1;
                return true;
            }
            at_ = size_;
        }
    }
    bool Read(uint8_t* out, size_t count) {
        while (count) {
            if (at_ == size_ && !Fill()) return false;
            const size_t n = std::min(count, size_ - at_);
            std::memcpy(out, buffer_.data() + at_, n);
            out += n, at_ += n, count -= n;
        }
        return true;
    }
    bool Skip(size_t count) {
        while (count) {
            if (at_ == size_ && !Fill()) return false;
            const size_t n = std::min(count, size_ - at_);
            at_ += n, count -= n;
        }
        return true;
    }

private:
    // A failed read or the end of data leaves the buffer empty and returns false.
    bool Fill() {
        const int64_t got = stream_.Read(buffer_.data(), int64_t(kBlock));
        at_ = 0;
        size_ = got > 0 ? size_t(got) : 0;
        return size_ > 0;
    }
    TOVStream& stream_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0, size_ = 0;
};

// Markers whose two-byte length is followed: DHT, JPG, DAC, SOS to APP1, and APP3 to COM. APP2 is
// handled by the caller.
bool SkippedByLength(uint8_t marker) {
    return marker == 0xC4 || marker == 0xC8 || marker == 0xCC || (marker >= 0xDA && marker <= 0xE1) ||
           (marker >= 0xE3 && marker <= 0xFE);
}

}  // namespace

std::vector<uint8_t> ScanJpegIccProfile(TOVStream& stream) {
    const int64_t start = stream.Position();
    std::map<int, std::vector<uint8_t>> chunks;  // by sequence number
    ByteReader in(stream);
    uint8_t marker = 0;
    while (in.SkipToFF()) {
        if (!in.Next(marker)) break;
        // Repeated 0xFF fill bytes before a marker are passed over.
        while (marker == 0xFF && in.Next(marker)) {
        }
        if (marker == 0xE2 || SkippedByLength(marker)) {
            uint8_t len[2];
            if (!in.Read(len, 2)) break;
            // The length counts its own two bytes, so a length of 2 has no payload and anything
            // below 2 is ignored.
            const size_t length = size_t(len[0] << 8 | len[1]);
            if (length < 2) continue;
            const size_t payload = length - 2;
            if (marker != 0xE2) {
                if (!in.Skip(payload)) break;
                continue;
            }
            std::vector<uint8_t> data(payload);
            if (!in.Read(data.data(), payload)) break;
            // Payload bytes 0 to 11 are the tag with its zero, byte 12 the sequence number and
            // byte 13 the chunk count. The profile bytes start at 14, and a repeated sequence
            // number replaces the earlier chunk.
            if (payload > 14 && std::memcmp(data.data(), kIccTag, sizeof kIccTag) == 0)
                chunks[data[12]] = std::vector<uint8_t>(data.begin() + 14, data.end());
        }
        // Other markers and stuffed bytes carry no length: the walk goes on byte by byte.
    }
    stream.SetPosition(start);
    std::vector<uint8_t> profile;
    // std::map iterates in ascending key order, so chunks join by sequence number whatever order
    // they appeared in.
    for (auto& [sequence, bytes] : chunks) profile.insert(profile.end(), bytes.begin(), bytes.end());
    return profile;
}
