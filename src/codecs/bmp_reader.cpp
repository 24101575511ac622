/*
 * Decodes a BMP or a bare DIB from a stream into a TOVBitmap. TBmpDecoder::Run reads the optional
 * 14-byte file header, then the info header and the palette. It fills the TIOParams fields and
 * picks a pixel format, then either allocates the bitmap or starts a row reducer. It then hands
 * the rows to a decoder chosen by bit depth. ReadRows, ReadRowsStraight and DecodeRLE all rely on
 * the stream position, fileRowLen_, width_, height_ and TargetRow, which Run must set first. Every
 * failure goes to the progress record, and ReadBmp turns an out-of-memory exception into such a
 * failure.
 */
#include "codecs/bmp_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "codecs/picture_limits.h"
#include "codecs/row_reducer.h"
#include "core/global_settings.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"

namespace {

// The file header holds the 'BM' mark, the file size at offset 2 and the pixel offset at 10; Run
// uses only these three fields.
constexpr int kFileHeaderSize = 14;
// The rows per read are the fewer of 64 and what fits in the 4 MiB budget, but never less than
// one. Example: 100000-byte rows give 41 rows per read.
constexpr int kRowsPerRead = 64;
constexpr int64_t kReadBudget = 4 << 20;
// Run refuses any width times height above 2^30 before allocating anything.
constexpr int64_t kMaxBmpPixels = int64_t(1) << 30;

// BMP stores its fields little-endian; reading byte by byte needs no alignment.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The info header fields the decoder uses; any field a short header cannot hold stays zero.
struct TInfo {
    int32_t headerSize = 0;
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    uint32_t coloursUsed = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    // hasMasks means the masks apply to the pixels (compression 3); alphaMaskGiven means the
    // header held its own mask block, so no masks are read after it.
    bool hasMasks = false;
    bool alphaMaskGiven = false;
};

// A zero mask gives shift 0, so the channel reads as 0 and __builtin_ctz, which is undefined for
// zero, is never called on it.
int LowestBit(uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; }
// Set bits in the run that starts at the lowest set bit.
int ContiguousBits(uint32_t mask) {
    if (!mask) return 0;
    // Widening to 64 bits lets a full mask 0xFFFFFFFF give 32, since ~run then has its low 32 bits
    // clear. Example: 0x07E0 gives run 0x3F, so 6 bits.
    const uint64_t run = uint64_t(mask) >> LowestBit(mask);
    return __builtin_ctzll(~run);
}

// Example: 3780 pixels per metre is 96.012, so 96 dpi. A value that rounds to 0 falls back to the
// default, and the clamp keeps huge values inside int.
int Dpi(int32_t pelsPerMeter, int fallback) {
    const double dpi = std::nearbyint(pelsPerMeter / 100.0 * 2.54);
    const int value = int(std::clamp(dpi, -1e9, 1e9));
    return value == 0 ? fallback : value;
}

// value = ((w and mask) >> shift) div 2^max(0, n - 8) * 2^max(0, 8 - n), clamped.
struct TChannel {
    uint32_t mask;
    int shift, down, up;
    // Example: a 5-bit mask 0x1F gives down 0 and up 3, so 31 becomes 248. A 10-bit mask
    // 0x3FF00000 gives shift 20 and down 2, which keeps its top 8 bits.
    explicit TChannel(uint32_t m) : mask(m), shift(LowestBit(m)) {
        const int n = ContiguousBits(m);
        down = std::max(0, n - 8);
        up = std::max(0, 8 - n);
    }
    uint8_t Of(uint32_t w) const {
        if (!mask) return 0;
        const uint64_t v = (uint64_t((w & mask) >> shift) >> down) << up;
        return uint8_t(std::min<uint64_t>(v, 255));
    }
};

// Shifts that the 16-bit rule would make negative turn the other way.
uint32_t ShiftRight(uint32_t v, int shift) { return shift >= 0 ? (shift < 32 ? v >> shift : 0) : (-shift < 32 ? v << -shift : 0); }

// One decoding pass over one stream. It holds references only, so the stream, bitmap, progress
// record and params must outlive it.
class TBmpDecoder {
public:
    TBmpDecoder(TOVStream& stream, TOVBitmap& bitmap, TProgressRec& progress, TIOParams& params)
        : stream_(stream), bitmap_(bitmap), progress_(progress), params_(params) {}

    void Run(int64_t byteLimit, bool ignoreAlpha, std::unique_ptr<TOVBitmap>& alphaMask, bool withoutFileHeader,
             bool headerOnly);

private:
    // Reporting to the progress record sets Aborting; returning false lets each caller return at
    // once.
    bool Fail(const std::string& reason) {
        progress_.Fail(reason);
        return false;
    }
    bool ReadInfoHeader(int64_t streamSize);
    bool ReadPalette();
    // Rows a read takes: a few at a time, within a bounded buffer.
    int RowsPerRead() const { return int(std::clamp<int64_t>(kReadBudget / std::max<int64_t>(fileRowLen_, 1), 1, kRowsPerRead)); }
    // Rows are stored bottom-up unless the height is negative. Example: file row 0 of a 100-row
    // bottom-up image lands on bitmap row 99.
    int TargetRow(int fileRow) const { return topDown_ ? fileRow : height_ - 1 - fileRow; }
    // Percent done, computed in 64 bits so that the row times 100 cannot overflow; height_ is
    // positive by the time rows are read.
    void Progress(int fileRow) { progress_.Progress(int(int64_t(fileRow) * 100 / height_)); }
    // Returns the number of complete rows read; convert gets each with its file row number.
    int ReadRows(const std::function<void(const uint8_t* fileRow, uint8_t* target, int k)>& convert);
    void ReadRowsStraight();
    void DecodeRLE(int64_t dataSize, bool fourBits);
    void PutIndex(uint8_t* row, int x, uint8_t index);

    // Rows of a reduced decode land here first (blue, green, red; alpha), then in the reducer.
    uint8_t* RowTarget(int fileRow) { return reducer_ ? reducedRow_.data() : bitmap_.ScanLine(TargetRow(fileRow)); }

    TOVStream& stream_;
    TOVBitmap& bitmap_;
    // reducer_ is set only when Run chooses a reduction. Each row then passes through reducedRow_
    // (width times 3 bytes) and, when a 32-bit file's alpha is kept, reducedAlpha_ (width bytes);
    // both buffers are reused for every row.
    std::unique_ptr<TRowReducer> reducer_;
    std::vector<uint8_t> reducedRow_, reducedAlpha_;
    bool reducedWithAlpha_ = false;
    TProgressRec& progress_;
    TIOParams& params_;
    TInfo info_;
    std::vector<TRGB> palette_;
    int width_ = 0, height_ = 0;
    bool topDown_ = false;
    // The bytes in one file row, padded to a multiple of 4; Run sets this before any row is read.
    int64_t fileRowLen_ = 0;
};

// Fills info_ and BMP_HeaderKind, then leaves the stream just past the header. When a mask-less
// header has compression 3 at 16 or 32 bits, it leaves the stream past the three masks that follow
// instead.
bool TBmpDecoder::ReadInfoHeader(int64_t streamSize) {
    uint8_t sizeBytes[4];
    if (!stream_.ReadExact(sizeBytes, 4)) return Fail("Truncated BMP header");
    const uint32_t headerSize = U32(sizeBytes);
    // This also bounds the seek to headerEnd below.
    if (int64_t(headerSize) > streamSize) return Fail("BMP header larger than the file");
    info_.headerSize = int32_t(headerSize);
    // headerEnd is counted from the size field itself, which belongs to the header.
    const int64_t headerEnd = stream_.Position() - 4 + headerSize;

    // The core header has 16-bit fields: unsigned width, signed height and, after the skipped
    // plane count, the bit count. Its 4 + 8 bytes already end at headerEnd.
    if (headerSize == 12) {
        uint8_t h[8];
        if (!stream_.ReadExact(h, 8)) return Fail("Truncated BMP header");
        params_.BMP_HeaderKind = bmpOS2v1;
        info_.width = U16(h);
        info_.height = int16_t(U16(h + 2));
        info_.bitCount = U16(h + 6);
        return true;
    }
    // Other sizes: the first 64 bytes (missing ones as zero), the rest skipped.
    uint8_t h[124] = {};
    // Offsets into h match the header's own offsets, so reading starts after the 4-byte size
    // field, and at most 120 bytes are read. Example: a 40-byte header reads 36.
    const int64_t want = std::min<int64_t>(std::max<int64_t>(int64_t(headerSize) - 4, 0), 120);
    const bool known = headerSize == 40 || headerSize == 56 || headerSize == 64 || headerSize == 108 || headerSize == 124;
    // Only the known sizes must arrive complete; an odd size keeps what arrived, and the rest
    // stays zero.
    if (stream_.Read(h + 4, want) != want && known) return Fail("Truncated BMP header");
    switch (headerSize) {
    case 40: params_.BMP_HeaderKind = bmpWindows3; break;
    case 56: params_.BMP_HeaderKind = bmpBitFields; break;
    case 64: params_.BMP_HeaderKind = bmpOS2v2; break;
    case 108: params_.BMP_HeaderKind = bmpVersion4; break;
    case 124: params_.BMP_HeaderKind = bmpVersion5; break;
    default:
        params_.BMP_HeaderKind = bmpOther;
        std::memset(h + 64, 0, sizeof(h) - 64);
        break;
    }
    info_.width = int32_t(U32(h + 4));
    info_.height = int32_t(U32(h + 8));
    info_.bitCount = U16(h + 14);
    info_.compression = U32(h + 16);
    info_.xPelsPerMeter = int32_t(U32(h + 24));
    info_.yPelsPerMeter = int32_t(U32(h + 28));
    info_.coloursUsed = U32(h + 32);
    // These sizes carry red, green, blue and alpha masks at offset 40.
    if (headerSize == 56 || headerSize == 108 || headerSize == 124) {
        for (int i = 0; i < 4; ++i) info_.masks[i] = U32(h + 40 + 4 * i);
        info_.hasMasks = info_.compression == 3;
        info_.alphaMaskGiven = true;
    }
    // Skips any header bytes that were not read. Example: a 200-byte header reads 120 bytes after
    // the size field and skips the other 76.
    if (stream_.Seek(headerEnd, TSeekOrigin::soBeginning) != headerEnd) return Fail("Truncated BMP header");
    // A header without its own mask block, using compression 3, is followed by three 4-byte masks.
    if (!info_.alphaMaskGiven && info_.compression == 3 && (info_.bitCount == 16 || info_.bitCount == 32)) {
        uint8_t m[12];
        if (!stream_.ReadExact(m, 12)) return Fail("Truncated BMP colour masks");
        for (int i = 0; i < 3; ++i) info_.masks[i] = U32(m + 4 * i);
        info_.masks[3] = 0;  // and the alpha is ignored
        info_.hasMasks = true;
    }
    return true;
}

// Only depths up to 8 have a palette; for deeper images ColorMap is left empty.
bool TBmpDecoder::ReadPalette() {
    params_.ColorMap.clear();
    if (info_.bitCount > 8) return true;
    const bool core = info_.headerSize == 12;
    // Core headers carry 2^bits entries of 3 bytes. Other headers carry coloursUsed entries of 4
    // bytes, where 0 or more than 256 means 2^bits. Example: 8 bits with coloursUsed 0 reads 1024
    // bytes.
    size_t count = core ? size_t(1) << info_.bitCount : info_.coloursUsed;
    if (!core && (count == 0 || count > 256)) count = size_t(1) << info_.bitCount;
    const int entry = core ? 3 : 4;
    std::vector<uint8_t> bytes(count * size_t(entry));
    // A negative result from Read counts as nothing read.
    const int64_t got = std::max<int64_t>(stream_.Read(bytes.data(), int64_t(bytes.size())), 0);
    if (got < int64_t(bytes.size())) return Fail("Truncated BMP palette");
    palette_.resize(count);
    for (size_t i = 0; i < count; ++i) palette_[i] = TRGB{bytes[i * entry], bytes[i * entry + 1], bytes[i * entry + 2]};
    params_.ColorMap = palette_;
    return true;
}

void TBmpDecoder::PutIndex(uint8_t* row, int x, uint8_t index) {
    // An ov8p row holds the index itself; any other target takes three bytes per pixel: blue,
    // green, red.
    if (bitmap_.PixelFormat() == ov8p) {
        row[x] = index;
        return;
    }
    // An index past the palette is black rather than a read outside it.
    const TRGB c = index < palette_.size() ? palette_[index] : TRGB{};
    row[3 * x] = c.b;
    row[3 * x + 1] = c.g;
    row[3 * x + 2] = c.r;
}

// Reads whole chunks of rows into a scratch buffer and passes each complete row to convert. In a
// reduced decode each converted row then goes on to the reducer. Returns early on abort or on a
// short read.
int TBmpDecoder::ReadRows(const std::function<void(const uint8_t*, uint8_t*, int)>& convert) {
    // No more rows at a time than the stream still holds: a lying width must not cost memory.
    const int64_t left = std::max<int64_t>(stream_.Size() - stream_.Position(), 0);
    // Example: with 10 rows of 32 bytes left and a 64-row limit, 10 rows are read at a time. With
    // less than one full row left this gives 0, and nothing is read.
    const int perRead = int(std::min<int64_t>(RowsPerRead(), left / fileRowLen_));
    if (perRead <= 0) return 0;
    std::vector<uint8_t> rows(size_t(fileRowLen_) * size_t(perRead));
    for (int k = 0; k < height_; k += perRead) {
        if (progress_.Aborting()) return k;
        Progress(k);
        const int n = std::min(perRead, height_ - k);
        const int64_t got = std::max<int64_t>(stream_.Read(rows.data(), fileRowLen_ * n), 0);
        // A partial row at the end is dropped; only rows whose bytes all arrived are converted.
        const int complete = int(got / fileRowLen_);
        for (int i = 0; i < complete; ++i) {
            convert(&rows[size_t(i) * size_t(fileRowLen_)], RowTarget(k + i), k + i);
            if (reducer_) reducer_->AddRow(TargetRow(k + i), reducedRow_.data(), reducedWithAlpha_ ? reducedAlpha_.data() : nullptr);
        }
        if (complete < n) return k + complete;  // a short file leaves the rest as allocated
    }
    return height_;
}

// Rows whose bytes are the bitmap's own: read in place, several at a time when they lie in
// memory in file order.
void TBmpDecoder::ReadRowsStraight() {
    // Copies only the bytes that both the file row and the target row hold.
    const int64_t bytes = std::min(fileRowLen_, reducer_ ? int64_t(reducedRow_.size()) : bitmap_.RowLen());
    // A single read can fill several rows only if bitmap rows in file order lie exactly
    // fileRowLen_ apart. The test checks the second and last rows against the first.
    const bool contiguous = !reducer_ && fileRowLen_ == bitmap_.RowLen() && height_ > 1 && !bitmap_.IsSegmented() &&
                            bitmap_.ScanLine(TargetRow(1)) == bitmap_.ScanLine(TargetRow(0)) + fileRowLen_ &&
                            bitmap_.ScanLine(TargetRow(height_ - 1)) == bitmap_.ScanLine(TargetRow(0)) + (height_ - 1) * fileRowLen_;
    if (!contiguous) {
        ReadRows([&](const uint8_t* s, uint8_t* d, int) { std::memcpy(d, s, size_t(bytes)); });
        return;
    }
    const int perRead = RowsPerRead();
    for (int k = 0; k < height_; k += perRead) {
        if (progress_.Aborting()) return;
        Progress(k);
        const int n = std::min(perRead, height_ - k);
        const int64_t want = fileRowLen_ * n;
        // A short read leaves the remaining rows as allocated, and nothing is reported.
        if (stream_.Read(bitmap_.ScanLine(TargetRow(k)), want) < want) return;
    }
}

// Decodes pairs of count and value, where count 0 starts an escape. Pixels past the width or
// height are not written but still advance x, so runs and deltas never write outside the bitmap.
void TBmpDecoder::DecodeRLE(int64_t dataSize, bool fourBits) {
    if (dataSize <= 0) return;
    // The buffer is capped by the stream size, so a huge dataSize reserves no more than the file
    // can fill; it then shrinks to what was actually read.
    std::vector<uint8_t> data(size_t(std::min<int64_t>(dataSize, stream_.Size())));
    data.resize(size_t(std::max<int64_t>(stream_.Read(data.data(), int64_t(data.size())), 0)));
    size_t i = 0;
    int x = 0, fileRow = 0;
    auto put = [&](uint8_t index) {
        if (x < width_ && fileRow < height_) PutIndex(bitmap_.ScanLine(TargetRow(fileRow)), x, index);
        ++x;
    };
    int reported = -1;
    while (i + 1 < data.size() && fileRow < height_) {
        if (fileRow != reported) {
            if (progress_.Aborting()) return;
            Progress(fileRow);
            reported = fileRow;
        }
        const uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            // Example in 4 bits: count 5 with value 0x12 puts the indices 1, 2, 1, 2, 1.
            for (int n = 0; n < count && x < width_; ++n) put(fourBits ? ((n & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of row
            x = 0;
            ++fileRow;
        } else if (value == 1) {  // end of image
            return;
        } else if (value == 2) {  // delta
            if (i + 1 >= data.size()) return;
            x += data[i];
            fileRow += data[i + 1];
            i += 2;
        } else {  // literal run of `value` indices, padded to an even number of bytes
            // Literal runs are padded to 16 bits. Example: 5 four-bit indices take 3 bytes plus 1
            // byte of padding, so i moves by 4.
            const size_t bytes = fourBits ? (size_t(value) + 1) / 2 : value;
            // A literal run cut off by the end of the data stops decoding, and rows not reached
            // stay as allocated.
            if (i + bytes > data.size()) return;
            for (int n = 0; n < value; ++n) put(fourBits ? ((n & 1) ? data[i + n / 2] & 0x0F : data[i + n / 2] >> 4) : data[i + n]);
            i += bytes + (bytes & 1);
        }
    }
}

// Every early return goes through Fail, except the header-only stop and an abort during reading;
// in every such case alphaMask is left empty.
void TBmpDecoder::Run(int64_t byteLimit, bool ignoreAlpha, std::unique_ptr<TOVBitmap>& alphaMask,
                      bool withoutFileHeader, bool headerOnly) {
    alphaMask.reset();
    const TAskedBox box = AskedBox(params_);
    const int64_t start = stream_.Position();
    const int64_t streamSize = stream_.Size();
    uint32_t fileSize = 0, pixelOffset = 0;
    if (withoutFileHeader) {
        // A bare DIB has no file header: the stream size serves as the file size, and the pixels
        // follow the palette directly.
        fileSize = uint32_t(std::clamp<int64_t>(streamSize, 0, UINT32_MAX));
    } else {
        uint8_t h[kFileHeaderSize];
        if (!stream_.ReadExact(h, kFileHeaderSize)) return (void)Fail("Truncated BMP file header");
        if (h[0] != 'B' || h[1] != 'M') return (void)Fail("Not a BMP file");
        fileSize = U32(h + 2);
        pixelOffset = U32(h + 10);
    }
    // byteLimit counts from start, like the file size field; 0 takes the file size from the
    // header.
    if (byteLimit == 0) byteLimit = fileSize;
    if (!ReadInfoHeader(streamSize)) return;

    // INT32_MIN has no positive counterpart: such a height cannot be real.
    if (info_.height == INT32_MIN) return (void)Fail("Invalid BMP height");
    // Example: a height of -50 gives 50 rows stored top row first.
    topDown_ = info_.height < 0;
    width_ = info_.width;
    height_ = std::abs(info_.height);
    params_.SetWidth(width_);
    params_.SetHeight(height_);
    params_.SourceWidth = width_;
    params_.SourceHeight = height_;
    params_.DpiX = Dpi(info_.xPelsPerMeter, GlobalSettings().DefaultDpiX());
    params_.DpiY = Dpi(info_.yPelsPerMeter, GlobalSettings().DefaultDpiY());
    if (info_.bitCount > 32) return (void)Fail(ov::FormatText("Unsupported BMP bit count %d", info_.bitCount));
    params_.ImageCount = 1;
    params_.BMP_IsRLE = info_.compression == 1 || info_.compression == 2;
    if (!ReadPalette()) return;
    // The pixel offset counts from start; 0, as with a bare DIB, leaves the stream where the
    // palette ended.
    if (pixelOffset != 0 && (start + int64_t(pixelOffset) > streamSize ||
                             stream_.Seek(start + pixelOffset, TSeekOrigin::soBeginning) != start + pixelOffset))
        return (void)Fail("BMP pixel data outside the file");
    // The room left for pixel data. Example: byteLimit 5000 from start 0, with pixels at 1078,
    // leaves 3922 bytes for DecodeRLE.
    const int64_t dataSize = byteLimit + start - stream_.Position();

    // A header-only read stops here, with size, resolution, palette and header kind filled in,
    // before any size check or allocation.
    if (headerOnly) return;
    // A file without pixels has nothing to show; the previous image must not pass for it.
    if (width_ <= 0 || height_ <= 0) return (void)Fail("Invalid BMP size");
    const uint16_t bits = info_.bitCount;
    const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Compression 1 is accepted only with 8 bits and 2 only with 4 bits. Compression 3 passes at
    // any depth, but only the 16 and 32-bit decoders use its masks.
    const bool knownCompression = info_.compression == 0 || (info_.compression == 1 && bits == 8) ||
                                  (info_.compression == 2 && bits == 4) || info_.compression == 3;
    if (!knownDepth || !knownCompression)
        return (void)Fail(ov::FormatText("Unsupported BMP format (%d bits, compression %u)", bits, info_.compression));

    // Beyond what any BMP writer produces: a header that claims it is lying, and honouring it
    // would reserve gigabytes for a file of a few bytes.
    if (int64_t(width_) * height_ > kMaxBmpPixels)
        return (void)Fail(ov::FormatText("BMP image too large (%d x %d)", width_, height_));

    // A picture much larger than the box asked for is reduced row by row (run-length rows jump
    // about, so those are decoded whole).
    const bool rle = info_.compression == 1 || info_.compression == 2;
    const int factor = rle ? 1 : ReductionFactor(width_, height_, box);
    const TRGB white{255, 255, 255}, black{0, 0, 0};
    if (factor > 1 && bits == 1)  // bits become colours through the palette
        while (palette_.size() < 2) palette_.push_back(palette_.empty() ? black : white);
    // A white-then-black palette becomes ov1g with every bit flipped. Any other two-entry palette,
    // except black-then-white, becomes 24-bit colour unless NativePixelFormat is set; a reduction
    // always gives 24-bit colour.
    const bool invertBits = factor == 1 && bits == 1 && palette_.size() == 2 && palette_[0] == white && palette_[1] == black;
    const bool colouredBits = bits == 1 && !invertBits &&
                              (factor > 1 || (palette_.size() == 2 && !params_.NativePixelFormat &&
                                              !(palette_[0] == black && palette_[1] == white)));
    TOVPixelFormat format = ov24RGB;
    if (bits == 1 && !colouredBits) format = ov1g;
    else if ((bits == 4 || bits == 8) && params_.NativePixelFormat && factor == 1) format = ov8p;
    if (factor > 1) {
        reducer_ = std::make_unique<TRowReducer>();
        reducedWithAlpha_ = bits == 32 && !ignoreAlpha;
        reducedRow_.resize(size_t(width_) * 3);
        reducedAlpha_.resize(reducedWithAlpha_ ? size_t(width_) : 0);
        if (!reducer_->Start(bitmap_, width_, height_, factor, reducedWithAlpha_))
            return (void)Fail(ov::FormatText("Cannot allocate a %d x %d image", width_, height_));
        // The params now report the reduced size, while SourceWidth and SourceHeight keep the size
        // from the file.
        params_.SetWidth(bitmap_.Width());
        params_.SetHeight(bitmap_.Height());
    } else if (!FitsDecodeBudget(width_, height_, 4)) {
        progress_.Fail(TooLargeText(width_, height_), TOVErrorKind::TooLarge);
        return;
    } else if (!bitmap_.Allocate(width_, height_, format)) {
        return (void)Fail(ov::FormatText("Cannot allocate a %d x %d image", width_, height_));
    }
    // The bitmap palette is filled to 256 entries, with the unused ones zero.
    if (format == ov8p) {
        bitmap_.Palette().assign(256, TRGB{});
        std::copy_n(palette_.begin(), std::min<size_t>(palette_.size(), 256), bitmap_.Palette().begin());
        bitmap_.SetPaletteUsed(bits == 4 ? 16 : 256);
    }
    // Example: 10 pixels at 24 bits are 240 bits, rounded up to 256, which is 32 bytes, 2 of them
    // padding.
    fileRowLen_ = ((int64_t(width_) * bits + 31) >> 5) * 4;

    switch (bits) {
    case 1: {
        params_.BitsPerSample = 1;
        params_.SamplesPerPixel = 1;
        // Rows are turned as they are read, so that rows a short file lacks are never touched.
        if (invertBits) {
            // Flips every byte of the row, padding included.
            ReadRows([&](const uint8_t* s, uint8_t* d, int) {
                for (int64_t x = 0; x < fileRowLen_; ++x) d[x] = uint8_t(~s[x]);
            });
        } else if (colouredBits) {
            ReadRows([&](const uint8_t* s, uint8_t* d, int) {
                for (int x = 0; x < width_; ++x) {
                    // The most significant bit is the leftmost pixel. Example: x = 9 reads bit
                    // 0x40 of byte 1.
                    const TRGB c = (s[x >> 3] & (0x80 >> (x & 7))) ? palette_[1] : palette_[0];
                    d[3 * x] = c.b, d[3 * x + 1] = c.g, d[3 * x + 2] = c.r;
                }
            });
        } else {
            ReadRowsStraight();
        }
        break;
    }
    case 4:
    case 8:
        params_.BitsPerSample = bits;
        params_.SamplesPerPixel = 1;
        if (info_.compression == 1 || info_.compression == 2) {
            DecodeRLE(dataSize, bits == 4);
        } else if (bits == 8 && format == ov8p) {
            ReadRowsStraight();
        } else {
            ReadRows([&](const uint8_t* s, uint8_t* d, int) {
                for (int x = 0; x < width_; ++x)
                    PutIndex(d, x, bits == 8 ? s[x] : ((x & 1) ? s[x / 2] & 0x0F : s[x / 2] >> 4));
            });
        }
        break;
    case 16: {
        params_.BitsPerSample = 5;
        params_.SamplesPerPixel = 3;
        const uint32_t red = info_.hasMasks ? info_.masks[0] : 0x7C00, green = info_.hasMasks ? info_.masks[1] : 0x03E0,
                       blue = info_.hasMasks ? info_.masks[2] : 0x001F;
        // Each mask's width in bits; the defaults are 5-5-5 with red highest.
        const int r = ContiguousBits(red), g = ContiguousBits(green), b = ContiguousBits(blue);
        const bool gray = r == 32 || g == 32 || b == 32;
        ReadRows([&](const uint8_t* s, uint8_t* d, int) {
            for (int x = 0; x < width_; ++x) {
                const uint32_t w = U16(s + 2 * x);
                if (gray) {
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = uint8_t(w >> 8);
                    continue;
                }
                // These shifts assume red lies above green and green above blue, which puts each
                // channel's top bit at bit 7. Example for 5-5-5: red shifts right 7, green right 2
                // and blue left 3, so a full channel gives 248.
                d[3 * x + 2] = uint8_t(std::min<uint32_t>(ShiftRight(w & red, r + g + b - 8), 255));
                d[3 * x + 1] = uint8_t(std::min<uint32_t>(ShiftRight(w & green, g + b - 8), 255));
                d[3 * x] = uint8_t(std::min<uint32_t>(ShiftRight(w & blue & 0xFF, b - 8), 255));
            }
        });
        break;
    }
    case 24:
        params_.BitsPerSample = 8;
        params_.SamplesPerPixel = 3;
        ReadRowsStraight();
        break;
    case 32: {
        params_.BitsPerSample = 8;
        params_.SamplesPerPixel = 4;
        const bool given = info_.hasMasks;
        // Without masks from the file the bytes are blue, green, red and alpha, from the lowest
        // byte up.
        const TChannel red(given ? info_.masks[0] : 0xFF0000), green(given ? info_.masks[1] : 0xFF00),
            blue(given ? info_.masks[2] : 0xFF), alpha(given ? info_.masks[3] : 0xFF000000);
        const bool wantAlpha = !ignoreAlpha && alpha.mask != 0;
        std::unique_ptr<TOVBitmap> mask;
        // A full-size mask is made only without reduction; if its allocation fails, the alpha is
        // dropped and decoding goes on.
        if (wantAlpha && !reducer_) {
            mask = std::make_unique<TOVBitmap>();
            if (!mask->Allocate(width_, height_, ov8g)) mask.reset();
        }
        bool anyNonZero = false, anyBelowFull = false;
        const int rowsRead = ReadRows([&](const uint8_t* s, uint8_t* d, int k) {
            // k is the file row, so TargetRow puts the alpha on the same bitmap row as the colour.
            uint8_t* a = mask ? mask->ScanLine(TargetRow(k)) : reducedWithAlpha_ ? reducedAlpha_.data() : nullptr;
            for (int x = 0; x < width_; ++x) {
                const uint32_t w = U32(s + 4 * x);
                d[3 * x] = blue.Of(w);
                d[3 * x + 1] = green.Of(w);
                d[3 * x + 2] = red.Of(w);
                if (a) {
                    a[x] = alpha.Of(w);
                    anyNonZero |= a[x] != 0;
                    anyBelowFull |= a[x] != 255;
                }
            }
        });
        // All zero: the file does not use its fourth byte; all 255: opaque. Rows a short file
        // lacks stay transparent.
        const bool alphaUsed = rowsRead > 0 && anyNonZero && (anyBelowFull || rowsRead < height_);
        if (mask && alphaUsed) alphaMask = std::move(mask);
        if (reducer_) {
            reducer_->Finish();
            // The reducer was started with alpha, which is removed again when the file's alpha
            // carries nothing.
            if (!alphaUsed) bitmap_.RemoveAlphaChannel();
        }
        return;
    }
    }
    // Other depths finish the reducer here; the 32-bit case has already done so before returning.
    if (reducer_) reducer_->Finish();
}

}  // namespace

void ReadBmp(TOVStream& stream, TOVBitmap& bitmap, int64_t byteLimit, bool ignoreAlpha,
             std::unique_ptr<TOVBitmap>& alphaMask, bool withoutFileHeader, bool headerOnly, TProgressRec& progress,
             TIOParams& params) {
    TBmpDecoder decoder(stream, bitmap, progress, params);
    try {
        decoder.Run(byteLimit, ignoreAlpha, alphaMask, withoutFileHeader, headerOnly);
    } catch (const std::bad_alloc&) {
        progress.Fail("Out of memory while reading the BMP file");
    }
}

void ReadBmpProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress) {
    std::unique_ptr<TOVBitmap> alpha;
    // BMP_UseAlpha decides whether alpha is kept and BMP_BareDIB whether a file header is
    // expected; a preview reads the header only.
    ReadBmp(stream, bitmap, 0, !params.BMP_UseAlpha, alpha, params.BMP_BareDIB, preview, progress, params);
    // An aborted or failed read leaves the bitmap without the mask.
    if (alpha && !progress.Aborting()) bitmap.SetAlphaChannel(std::move(alpha));
}
