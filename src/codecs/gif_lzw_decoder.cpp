/*
 * Decodes GIF LZW data into a buffer of colour indices. CodeReader pulls codes of growing width,
 * least significant bit first, from the joined sub-block bytes. DecodeLzwData builds the string
 * table from those codes and writes each string through PixelSink. PixelSink places pixels row by
 * row or in the interlace passes, drops any pixel past the last row, and counts the pixels it
 * stores. DecodeLzw gathers the data from a stream and, from the outcome, decides where the stream
 * is left.
 */
#include "codecs/gif_lzw_decoder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/stream.h"

namespace {

// Codes never exceed 12 bits, so the table holds 4096 entries.
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;
// The minimum code sizes that decoders accept: the first codes (one bit wider) must fit in 12 bits.
constexpr int kMinCodeSizeLow = 1, kMinCodeSizeHigh = kMaxCodeBits - 1;

// Accepts 1 through 11; with 11 the first codes are already 12 bits wide.
bool UsableMinCodeSize(int size) { return size >= kMinCodeSizeLow && size <= kMinCodeSizeHigh; }

class CodeReader {
public:
    CodeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Example: with width 3 and the byte 0xB5 (10110101), the code is 101 = 5, and 10110 stays
    // buffered with 5 bits. Whole bytes are added above the held bits; width never exceeds 12, so
    // the 32-bit buffer cannot overflow. It answers false when the bytes run out.
    bool Read(int width, int& code) {
        while (bits_ < width) {
            if (at_ >= size_) return false;
            buffer_ |= uint32_t(data_[at_++]) << bits_;
            bits_ += 8;
        }
        code = int(buffer_ & ((1u << width) - 1));
        buffer_ >>= width;
        bits_ -= width;
        return true;
    }
    // Used to read the data again from its first byte when it does not begin with a clear code.
    void Restart() { at_ = 0, buffer_ = 0, bits_ = 0; }
    // Counts only whole bytes not yet pulled; bits still held in the buffer do not count.
    bool DataRemains() const { return at_ < size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    uint32_t buffer_ = 0;
    int bits_ = 0;
};

// Places pixels in reading order: rows one after another, or the four interlace passes.
class PixelSink {
public:
    PixelSink(uint8_t* indices, int width, int height, bool interlaced)
        : out_(indices), row_(indices), width_(width), height_(height), interlaced_(interlaced) {}
    void Put(uint8_t index) {
        // Past the last row, row_ is null: the pixel is dropped and not counted, but the column
        // still advances.
        if (row_) row_[column_] = index, ++placed_;
        if (++column_ == width_) {
            column_ = 0;
            NextRow();
        }
    }

    // Room for n pixels in the current row, taken at once; none when the string crosses a row end.
    uint8_t* Span(int n) {
        // A null result makes the caller fall back to Put, one pixel at a time.
        if (!row_ || column_ + n > width_) return nullptr;
        uint8_t* at = row_ + column_;
        column_ += n;
        placed_ += n;
        if (column_ == width_) {
            column_ = 0;
            NextRow();
        }
        return at;
    }
    int64_t Placed() const { return placed_; }

private:
    void NextRow() {
        if (!interlaced_) {
            ++y_;
        } else {
            // Example with height 5: rows 0 (pass 0), 4 (pass 1), 2 (pass 2), then 1 and 3 (pass
            // 3). Step 8 from row 0 overshoots, so the next pass starts. After pass 3 overshoots,
            // row_ becomes null.
            static constexpr int kStart[4] = {0, 4, 2, 1};
            static constexpr int kStep[4] = {8, 8, 4, 2};
            y_ += kStep[pass_];
            while (y_ >= height_ && pass_ < 3) y_ = kStart[++pass_];
        }
        // Rows past the last one are not stored.
        row_ = y_ < height_ ? out_ + size_t(y_) * size_t(width_) : nullptr;
    }
    uint8_t* out_;
    uint8_t* row_;
    int width_, height_;
    bool interlaced_;
    int column_ = 0, y_ = 0, pass_ = 0;
    int64_t placed_ = 0;
};

}  // namespace

TLzwResult DecodeLzwData(const uint8_t* data, size_t size, int minCodeSize, uint8_t* indices, int width, int height,
                         bool interlaced, int64_t* placed) {
    if (placed) *placed = 0;
    if (!UsableMinCodeSize(minCodeSize) || width <= 0 || height <= 0) return TLzwResult::Decoded;
    // Example: minCodeSize 8 gives clear 256, end 257, first free entry 258 and 9-bit codes.
    const int clear = 1 << minCodeSize, end = clear + 1;
    // Entries are written before they are read: no need to clear the tables.
    auto prefix = std::make_unique_for_overwrite<uint16_t[]>(kTableSize);
    auto suffix = std::make_unique_for_overwrite<uint8_t[]>(kTableSize);
    auto first = std::make_unique_for_overwrite<uint8_t[]>(kTableSize);
    auto length = std::make_unique_for_overwrite<uint16_t[]>(kTableSize);
    auto stack = std::make_unique_for_overwrite<uint8_t[]>(kTableSize + 1);
    // Root codes stand for their own index with length 1. Table entries are never written for
    // clear and end.
    for (int c = 0; c < clear; ++c) suffix[size_t(c)] = first[size_t(c)] = uint8_t(c), length[size_t(c)] = 1;
    PixelSink sink(indices, width, height, interlaced);
    // The destructor reports the placed count on every return path, including Unreadable ones.
    struct TReport {  // the count goes out on every return
        const PixelSink& sink;
        int64_t* placed;
        ~TReport() {
            if (placed) *placed = sink.Placed();
        }
    } report{sink, placed};
    CodeReader reader(data, size);

    // The string of a code, written out: backwards straight into the row when it fits there.
    auto emit = [&](int code) {
        // Table strings are chains from their last pixel back to a root code. The fast path fills
        // the span from its end backwards, stopping at a code no larger than end.
        if (uint8_t* at = sink.Span(length[size_t(code)])) {
            at += length[size_t(code)] - 1;
            while (code > end) {
                *at-- = suffix[size_t(code)];
                code = prefix[size_t(code)];
            }
            *at = uint8_t(code);
            return;
        }
        // When the string crosses a row end, or falls past the last row, the stack reverses it and
        // Put places it pixel by pixel.
        size_t n = 0;
        while (code > end) {
            stack[n++] = suffix[size_t(code)];
            code = prefix[size_t(code)];
        }
        stack[n++] = uint8_t(code);
        while (n) sink.Put(stack[--n]);
    };

    int codeWidth = minCodeSize + 1, nextFree = end + 1, limit = 1 << codeWidth;
    int code = 0, previous = 0;
    // Empty data gives Decoded with nothing placed.
    if (!reader.Read(codeWidth, code)) return TLzwResult::Decoded;
    if (code != clear) {
        // Data without a leading clear code starts as if it had one.
        reader.Restart();
        code = clear;
    }
    for (;;) {
        if (code == end) return TLzwResult::Decoded;
        // Repeated clears are skipped. A clear followed at once by end is Unreadable only when
        // more bytes follow.
        if (code == clear) {
            codeWidth = minCodeSize + 1, nextFree = end + 1, limit = 1 << codeWidth;
            do {
                if (!reader.Read(codeWidth, code)) return TLzwResult::Decoded;
            } while (code == clear);
            if (code == end) return reader.DataRemains() ? TLzwResult::Unreadable : TLzwResult::Decoded;
            // A first code beyond the table is read as index 0. This first code adds no table
            // entry because it has no previous string.
            if (code >= nextFree) code = 0;
            sink.Put(uint8_t(code));
            // Code size 1 starts with its table full at 2 bits (clear 2, end 3, next 4): the codes
            // widen after this first one, as giflib reads them. Larger sizes never meet this here.
            if (nextFree >= limit && codeWidth < kMaxCodeBits) {
                limit <<= 1;
                ++codeWidth;
            }
        } else {
            bool added = false;
            if (code < nextFree) {
                emit(code);
                // Once 4096 entries exist, nothing more is added and codes stay 12 bits wide.
                // Decoding continues with the full table until a clear code arrives.
                if (nextFree < kTableSize) {
                    prefix[size_t(nextFree)] = uint16_t(previous);
                    suffix[size_t(nextFree)] = first[size_t(code)];
                    first[size_t(nextFree)] = first[size_t(previous)];
                    length[size_t(nextFree)] = uint16_t(length[size_t(previous)] + 1);
                    ++nextFree;
                    added = true;
                }
            } else if (code == nextFree && nextFree < kTableSize) {
                // The repeated-string case: the previous string followed by its own first pixel.
                prefix[size_t(nextFree)] = uint16_t(previous);
                suffix[size_t(nextFree)] = first[size_t(previous)];
                first[size_t(nextFree)] = first[size_t(previous)];
                length[size_t(nextFree)] = uint16_t(length[size_t(previous)] + 1);
                ++nextFree;
                added = true;
                emit(code);
            } else {
                // A code above nextFree cannot have been defined yet.
                return TLzwResult::Unreadable;
            }
            // Example: with minCodeSize 8, when nextFree reaches 512 the codes widen from 9 to 10
            // bits.
            if (added && nextFree == limit && codeWidth < kMaxCodeBits) {
                limit <<= 1;
                ++codeWidth;
            }
        }
        previous = code;
        // Running out of data ends the frame as Decoded; rows it did not reach keep their
        // contents.
        if (!reader.Read(codeWidth, code)) return TLzwResult::Decoded;
    }
}

int64_t DecodeLzw(TOVStream& stream, int height, int width, bool raw, uint8_t* indices, bool interlaced,
                  bool* damaged) {
    if (damaged) *damaged = false;
    const int64_t start = stream.Position();
    int minCodeSize = 8;
    std::vector<uint8_t> data;
    if (raw) {
        // Raw mode takes the rest of the stream with code size 8. A short read shrinks the vector
        // to the bytes actually got.
        const int64_t rest = stream.Size() - start;
        if (rest > 0) {
            data.resize(size_t(rest));
            data.resize(size_t(std::max<int64_t>(0, stream.Read(data.data(), rest))));
        }
    } else {
        uint8_t size = 0;
        if (stream.Read(&size, 1) != 1) return 0;
        minCodeSize = size;
        // An unusable code size rewinds the stream and places nothing.
        if (!UsableMinCodeSize(minCodeSize)) {
            stream.SetPosition(start);
            return 0;
        }
        uint8_t block[255];
        uint8_t length = 0;
        // Sub-blocks are joined until the zero-length terminator; a short read stops the gathering
        // with the bytes it got.
        while (stream.Read(&length, 1) == 1 && length != 0) {
            const int64_t got = stream.Read(block, length);
            if (got > 0) data.insert(data.end(), block, block + got);
            if (got < length) break;
        }
    }
    int64_t placed = 0;
    const bool unreadable = DecodeLzwData(data.data(), data.size(), minCodeSize, indices, width, height, interlaced,
                                          &placed) == TLzwResult::Unreadable;
    if (damaged) *damaged = unreadable;
    // The stream is rewound only when unreadable data placed no pixel; otherwise it stays after
    // the data read.
    if (unreadable && placed == 0) stream.SetPosition(start);
    return placed;
}
