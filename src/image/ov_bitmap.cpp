/*
 * Gives TOVBitmap its pixel store and the ways to reach it. Allocate picks a location by size, and
 * AllocateStore tries one aligned block, then equal segments, then a mapped temporary file.
 * ScanLine turns a top-based row number into a pointer into whichever store holds the rows. A
 * wrapped QImage is re-read lazily by every size and format getter, so the cached width, height
 * and format follow edits its owner makes. Alpha channels are child bitmaps with isAlpha_ set, and
 * PushState and PopState keep whole copies on a stack.
 */
#include "image/ov_bitmap.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "core/global_settings.h"
#include "image/pixel_conversion.h"
#include "platform/exceptions.h"

// Both tables are indexed by the TOVPixelFormat ordinal, so their order must match the enum; for
// example entry 8, ovRGB48, is 48 bits in 3 channels.
const std::array<int, kPixelFormatCount> kPixelFormatBits = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
const std::array<int, kPixelFormatCount> kPixelFormatChannels = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

namespace {

// Heap blocks are shifted to a 64-byte boundary; the shift is at most 63 bytes, which the 128
// slack bytes allocated on top of the pixels always cover.
constexpr int64_t kAlignment = 64;
constexpr int64_t kBlockSlack = 128;
// With more than four segments, a segment smaller than this (10 MiB) makes AllocateSegments give
// up.
constexpr int64_t kMinSegmentBytes = 0xA00000;
// Threshold used when the physical memory size cannot be read.
constexpr int64_t kFallbackThreshold = 33554432;
// Mapped blocks start on a 2 MiB boundary; only blocks of 4 MiB or more are mapped.
constexpr int64_t kHugePage = 2 << 20;
constexpr int64_t kHugeBlock = 4 << 20;

// Returns 0 when sysconf cannot tell; callers read 0 as "unknown" and then skip their size checks.
int64_t PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return int64_t(pages) * int64_t(pageSize);
}

int64_t DefaultMemoryThreshold() {
    const int64_t setting = GlobalSettings().BitmapMemoryThreshold();
    if (setting >= 0) return setting;
    const int64_t physical = PhysicalMemory();
    return physical > 0 ? int64_t(double(physical) / 1.1) : kFallbackThreshold;
}

// A 256-entry Indexed8 table holding gray i at each index i is read as ov8g rather than ov8p.
bool IsGrayRamp(const QImage& image) {
    const QList<QRgb> table = image.colorTable();
    if (table.size() != 256) return false;
    for (int i = 0; i < 256; ++i)
        if (table[i] != qRgb(i, i, i)) return false;
    return true;
}


}  // namespace

// Test hook: one-block requests above this size fail, as in a fragmented address space.
int64_t g_oneBlockLimit = INT64_MAX;

// Returns "?" for ordinals past the table; the names follow the enum order.
const char* PixelFormatName(TOVPixelFormat format) {
    static const char* const names[] = {"ovNull", "ov1g",   "ov8p",     "ov8g",     "ov16g",  "ov24RGB",
                                        "ov32f",  "ovCMYK", "ovRGB48", "ovCIELab", "ov32RGB"};
    return format < kPixelFormatCount ? names[format] : "?";
}

// A non-zero mapped length marks a block from mmap; zero marks one from calloc.
void TOVBlockDeleter::operator()(void* p) const {
    if (mapped) ::munmap(p, mapped);
    else std::free(p);
}

// Each bitmap owns its own file buffer; the memory threshold is fixed at construction unless
// SetMemoryThreshold changes it.
TOVBitmap::TOVBitmap() : fileBuffer_(std::make_unique<TOVFileBuffer>()), memoryThreshold_(DefaultMemoryThreshold()) {}

TOVBitmap::~TOVBitmap() { FreeImage(true); }

// Other alignments must be whole bytes. Width 10 at 24 bits is 240 bits: 32 bytes at alignment 32,
// 30 at 8, and (240+63)/64*8 = 32 at 64.
int64_t TOVBitmap::RowLength(int64_t width, int bitCount, int bitAlignment) {
    if (width < 0 || bitCount < 0 || width > INT32_MAX) return -1;
    const int64_t bits = width * bitCount;  // at most 2^31 * 48: no overflow
    if (bitAlignment == 32) return ((bits + 31) >> 5) * 4;
    if (bitAlignment < 8 || bitAlignment % 8 != 0) return -1;
    return ((bits + bitAlignment - 1) / bitAlignment) * (bitAlignment / 8);
}

// Every getter re-reads a wrapped QImage first, because its owner may have resized or reformatted
// it since the last call.
int TOVBitmap::Width() const {
    ReadWrappedQImage();
    return width_;
}
int TOVBitmap::Height() const {
    ReadWrappedQImage();
    return height_;
}
TOVPixelFormat TOVBitmap::PixelFormat() const {
    ReadWrappedQImage();
    return pixelFormat_;
}
int TOVBitmap::BitCount() const {
    ReadWrappedQImage();
    return bitCount_;
}
int TOVBitmap::ChannelCount() const {
    ReadWrappedQImage();
    return channelCount_;
}
int64_t TOVBitmap::RowLen() const {
    ReadWrappedQImage();
    return rowLen_;
}

// Every mutator ends here; OnChange is called only when it is set.
void TOVBitmap::Changed() {
    modified_ = true;
    if (OnChange) OnChange(*this);
}

// Nothing is rebuilt when size and format match, some store exists and no reallocation is pending.
// Assign, ChangeDimensions and the setters raise reallocPending_ to force a fresh store.
bool TOVBitmap::Allocate(int width, int height, TOVPixelFormat format) {
    const bool same = !reallocPending_ && width == Width() && height == Height() && format == PixelFormat() &&
                      (memory_ || fileRows_ || image_ || !segments_.empty() || provider_);
    bool ok = true;
    if (!same) {
        // FreeImage clears the provider and the wrapped pointer, so both are saved and restored; a
        // virtual bitmap stays virtual across reallocation.
        TRowProvider provider = provider_;
        // A wrapped QImage stays wrapped: it is reallocated in place.
        QImage* wrapped = (location_ == ovTBitmap && imageNotOwned_) ? image_ : nullptr;
        FreeImage(true);
        provider_ = std::move(provider);
        if (wrapped) image_ = wrapped, imageNotOwned_ = true;
        width_ = width;
        height_ = height;
        pixelFormat_ = format;
        // On failure the bitmap is left 0 x 0; FreeImage(false) keeps the alpha channel.
        ok = AllocateStore();
        if (!ok) FreeImage(false);
    }
    // Cleared even after a failure, so the next call with equal arguments compares against the
    // current state.
    reallocPending_ = false;
    Changed();
    return ok;
}

// Derives depth, channels and row length from the format tables, then picks a store. A virtual
// bitmap gets only one row buffer, which the provider fills on each ScanLine.
bool TOVBitmap::AllocateStore() {
    if (width_ <= 0 || height_ <= 0 || pixelFormat_ == ovNull || pixelFormat_ >= kPixelFormatCount) return false;
    if (pixelFormat_ == ov8p) palette_.resize(256);
    bitCount_ = kPixelFormatBits[pixelFormat_];
    channelCount_ = kPixelFormatChannels[pixelFormat_];
    rowLen_ = RowLength(width_, bitCount_, bitAlignment_);
    if (rowLen_ <= 0) return false;
    if (provider_) {
        virtualRow_.assign(size_t(rowLen_), 0);
        full_ = false;
        return true;
    }
    int64_t size = 0;
    // Width x height x depth must not wrap: such an image simply cannot be had.
    if (__builtin_mul_overflow(rowLen_, int64_t(height_), &size) || size > INT64_MAX - kBlockSlack) return false;

    // Only file and memory swap places by threshold; ovTBitmap is never changed here.
    if (location_ == ovFile && size <= memoryThreshold_) location_ = ovMemory;
    else if (location_ == ovMemory && size > memoryThreshold_) location_ = ovFile;

    // A file that cannot be created or mapped falls back to memory.
    if (location_ == ovFile) {
        if (!fileBuffer_->AllocateFile("IMG", true, size) || !(fileRows_ = fileBuffer_->MapWhole())) {
            fileBuffer_->DeallocateFile();
            location_ = ovMemory;
        }
    }
    // Tries one block, then segments if the settings allow them, then a temporary file if the
    // settings allow it. When the size exceeds physical memory, only the file is tried.
    if (location_ == ovMemory) {
        // More than the machine has would only be granted lazily and end in the out-of-memory
        // killer once the pixels are written.
        const int64_t physical = PhysicalMemory();
        const bool fits = physical <= 0 || size <= physical;
        if (!(fits && AllocateOneBlock(size)) &&
            !(fits && GlobalSettings().AllowSegmentedMemory() && AllocateSegments())) {
            if (!GlobalSettings().AllowTempFileFallback()) return false;
            location_ = ovFile;
            if (!fileBuffer_->AllocateFile("IMG", true, size) || !(fileRows_ = fileBuffer_->MapWhole())) {
                fileBuffer_->DeallocateFile();
                return false;
            }
        }
    }
    // The QImage location refuses sizes beyond physical memory; there is no file fallback for it.
    if (location_ == ovTBitmap) {
        const int64_t physical = PhysicalMemory();
        if (physical > 0 && physical < size) return false;
        if (!AllocateQImage()) return false;
    }
    // full_ claims every byte is 255; only Fill and IsAllWhite set it, so a new store starts
    // false.
    full_ = false;
    return true;
}

// Stores of 4 MiB or more are mapped with 2 MiB extra, so that a 2 MiB-aligned start of size bytes
// always lies inside the mapping. owner keeps the mapping's start and length for munmap. A failed
// mmap falls back to calloc.
uint8_t* AllocateBlock(int64_t size, TOVBlock& owner) {
    if (size >= kHugeBlock) {
        const size_t length = size_t(size + kHugePage);
        void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            uint8_t* start = static_cast<uint8_t*>(mapped);
            // The second modulo makes an already aligned start move by 0, not by a whole huge
            // page; a start 4096 bytes past a boundary moves by 2 MiB minus 4096.
            uint8_t* aligned = start + ((kHugePage - reinterpret_cast<uintptr_t>(start) % kHugePage) % kHugePage);
            ::madvise(aligned, size_t(size), MADV_HUGEPAGE);
            owner = TOVBlock(start, TOVBlockDeleter{length});
            return aligned;
        }
    }
    // calloc zeroes the pixels; a raw start 16 bytes past a 64-byte boundary is moved up by 48.
    void* raw = std::calloc(size_t(size + kBlockSlack), 1);
    if (!raw) return nullptr;
    owner = TOVBlock(static_cast<uint8_t*>(raw), TOVBlockDeleter{});
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    return static_cast<uint8_t*>(raw) + ((kAlignment - start % kAlignment) % kAlignment);
}

// g_oneBlockLimit lets tests make large single blocks fail.
bool TOVBitmap::AllocateOneBlock(int64_t size) {
    if (size > g_oneBlockLimit) return false;
    uint8_t* memory = AllocateBlock(size, rawMemory_);
    if (!memory) return false;
    memory_ = memory;
    return true;
}

// Tries 4, 8, 16... equal segments while fewer than the height. With height 1000 and rowLen 30000,
// four segments of 250 rows take 7.5 MB each. If those fail, eight would be 3.75 MB, below the
// minimum, so it stops. Segment rows are stored top-down.
bool TOVBitmap::AllocateSegments() {
    for (int64_t count = 4; count < height_; count *= 2) {
        const int64_t rows = (height_ + count - 1) / count;
        const int64_t segmentSize = rowLen_ * rows;
        if (segmentSize < kMinSegmentBytes && count > 4) return false;
        // A segment over the one-block limit skips to the next doubling.
        if (segmentSize > g_oneBlockLimit) continue;
        std::vector<Block> segments;
        bool ok = true;
        for (int64_t i = 0; i < count && ok; ++i) {
            void* p = std::calloc(size_t(segmentSize), 1);
            ok = p != nullptr;
            // On a failed calloc the blocks already taken are freed when segments goes out of
            // scope.
            if (ok) segments.emplace_back(static_cast<uint8_t*>(p));
        }
        if (ok) {
            segments_ = std::move(segments);
            rowsPerSegment_ = int(rows);
            return true;
        }
    }
    return false;
}

// Only formats with a QImage counterpart are allowed. ov16g is stored as 8-bit gray, and rowLen_
// becomes the QImage's own bytesPerLine.
bool TOVBitmap::AllocateQImage() {
    QImage::Format format = QImage::Format_Invalid;
    switch (pixelFormat_) {
    case ov1g: format = QImage::Format_Mono; break;
    case ov8p: format = QImage::Format_Indexed8; break;
    case ov16g:
        // A QImage cannot hold 16-bit gray here: the bitmap becomes 8-bit gray.
        pixelFormat_ = ov8g;
        bitCount_ = 8;
        [[fallthrough]];
    case ov8g: format = QImage::Format_Grayscale8; break;
    case ov24RGB: format = QImage::Format_BGR888; break;
    case ov32RGB: format = QImage::Format_RGB32; break;
    default: return false;  // "... pixel format not allowed when OVBitmap.Location=ovTBitmap"
    }
    QImage made(width_, height_, format);
    if (made.isNull()) return false;
    // Mono is black then white, so a set bit is white as in ov1g. The Indexed8 table starts black;
    // the real colours live in palette_ and reach the image through WrappedQImage.
    if (format == QImage::Format_Mono) made.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table(256, qRgb(0, 0, 0));
        made.setColorTable(table);
    }
    made.fill(0);
    // A wrapped image is overwritten in place, so its owner's pointer sees the new pixels.
    if (image_ && imageNotOwned_) {
        *image_ = std::move(made);
    } else {
        ownedImage_ = std::make_unique<QImage>(std::move(made));
        image_ = ownedImage_.get();
    }
    rowLen_ = image_->bytesPerLine();
    return true;
}

// Const, but it updates the mutable cache. Indexed8 in an alpha bitmap is always gray, and unknown
// QImage formats are converted in place to BGR888. For ov8p the palette is re-read from the colour
// table on each call, with red and blue swapped into TRGB order.
void TOVBitmap::ReadWrappedQImage() const {
    if (location_ != ovTBitmap || !image_) return;
    QImage& image = *image_;
    TOVPixelFormat format;
    switch (image.format()) {
    case QImage::Format_Mono: format = ov1g; break;
    case QImage::Format_Indexed8: format = (isAlpha_ || IsGrayRamp(image)) ? ov8g : ov8p; break;
    case QImage::Format_Grayscale8: format = ov8g; break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: format = ov32RGB; break;
    case QImage::Format_BGR888: format = ov24RGB; break;
    default:
        if (!image.isNull()) image.convertTo(QImage::Format_BGR888);
        format = ov24RGB;
        break;
    }
    // A null image reads as ovNull: 0 bits and 0 channels.
    if (image.isNull()) format = ovNull;
    if (image.width() != width_ || image.height() != height_ || format != pixelFormat_) {
        width_ = image.width();
        height_ = image.height();
        pixelFormat_ = format;
        bitCount_ = kPixelFormatBits[format];
        channelCount_ = kPixelFormatChannels[format];
        // Keeps an existing alpha channel the same size as the wrapped image.
        if (alpha_) alpha_->ChangeDimensions(width_, height_);
    }
    rowLen_ = image.bytesPerLine();
    if (format == ov8p) {
        auto& palette = const_cast<std::vector<TRGB>&>(palette_);
        palette.assign(256, TRGB{});
        const QList<QRgb> table = image.colorTable();
        for (int i = 0; i < std::min<int>(256, int(table.size())); ++i)
            palette[size_t(i)] = TRGB{uint8_t(qBlue(table[i])), uint8_t(qGreen(table[i])), uint8_t(qRed(table[i]))};
    }
}

// palette_ edits are not written to the QImage until this call pushes them into its colour table.
QImage* TOVBitmap::WrappedQImage() const {
    if (location_ != ovTBitmap || !image_) return nullptr;
    if (pixelFormat_ == ov8p) {
        QList<QRgb> table;
        for (const TRGB& e : palette_) table.push_back(qRgb(e.r, e.g, e.b));
        image_->setColorTable(table);
    }
    return image_;
}

// With freeFirst false only the store is dropped; palette, alpha and provider stay.
bool TOVBitmap::EncapsulateQImage(QImage* image, bool freeFirst) {
    if (!image) return false;
    if (freeFirst) FreeImage(true);
    else ReleaseStore();
    location_ = ovTBitmap;
    image_ = image;
    imageNotOwned_ = true;
    width_ = height_ = -1;  // forces the first re-read
    ReadWrappedQImage();
    Changed();
    return true;
}

// No copy is made, and ReleaseStore only forgets the pointer. The caller's rows must have
// RowLength at the current bit alignment, and are read bottom-up unless origin is 1.
void TOVBitmap::EncapsulateMemory(void* pixels, int width, int height, TOVPixelFormat format, uint8_t origin,
                                  bool freeFirst) {
    if (freeFirst) FreeImage(true);
    else ReleaseStore();
    location_ = ovMemory;
    origin_ = origin;
    width_ = width;
    height_ = height;
    pixelFormat_ = format;
    bitCount_ = kPixelFormatBits[format];
    channelCount_ = kPixelFormatChannels[format];
    rowLen_ = RowLength(width, bitCount_, bitAlignment_);
    if (format == ov8p) palette_.resize(256);
    memory_ = static_cast<uint8_t*>(pixels);
    memoryNotOwned_ = true;
    Changed();
}

// Frees each store kind; a wrapped QImage is only forgotten, never deleted. Size, palette and
// alpha stay.
void TOVBitmap::ReleaseStore() {
    fileBuffer_->DeallocateFile();
    fileRows_ = nullptr;
    rawMemory_.reset();
    memory_ = nullptr;
    ownedImage_.reset();
    if (!imageNotOwned_) image_ = nullptr;
    segments_.clear();
    rowsPerSegment_ = 0;
    virtualRow_.clear();
}

void TOVBitmap::FreeImage(bool alsoAlpha) {
    palette_.clear();
    ReleaseStore();
    // image_ is dropped here even when it was not owned; Allocate saves it first when it must
    // survive.
    image_ = nullptr;
    provider_ = TRowProvider();
    width_ = height_ = 0;
    bitCount_ = channelCount_ = 0;
    rowLen_ = 0;
    pixelFormat_ = ovNull;
    imageNotOwned_ = memoryNotOwned_ = false;
    if (alsoAlpha) alpha_.reset();
}

// After this, Allocate builds only the row buffer. Each ScanLine overwrites the row the previous
// call returned.
void TOVBitmap::SetVirtual(TRowProvider provider) {
    FreeImage(true);
    provider_ = std::move(provider);
}

// Origin 1 flips the row first. Files and segments store rows top-down, a single block bottom-up:
// with height 100 and origin 0, row 0 of a block lies at 99 * rowLen, and with origin 1 at 0.
uint8_t* TOVBitmap::ScanLine(int row) {
    if (location_ == ovTBitmap) ReadWrappedQImage();
    if (row < 0 || row >= height_ || width_ <= 0) return nullptr;
    if (origin_ == 1) row = height_ - row - 1;
    if (provider_) {
        provider_(row, virtualRow_.data());
        return virtualRow_.data();
    }
    if (location_ == ovTBitmap) return image_ ? image_->scanLine(row) : nullptr;
    if (fileRows_) return fileRows_ + int64_t(row) * rowLen_;
    if (!segments_.empty())
        return segments_[size_t(row / rowsPerSegment_)].get() + int64_t(row % rowsPerSegment_) * rowLen_;
    if (memory_) return memory_ + int64_t(height_ - row - 1) * rowLen_;
    return nullptr;
}

// Segments, a QImage and virtual rows are never one block. In memory with origin 0, step is
// -rowLen and the pointer is the last stored row.
uint8_t* TOVBitmap::RowBlock(int64_t& step) {
    step = 0;
    if (location_ == ovTBitmap || provider_ || width_ <= 0 || height_ <= 0) return nullptr;
    if (!fileRows_ && (!segments_.empty() || !memory_)) return nullptr;
    // A mapped file is stored top-down, one memory block bottom-up; origin 1 turns either.
    const bool topDown = (fileRows_ != nullptr) != (origin_ == 1);
    step = topDown ? rowLen_ : -rowLen_;
    return ScanLine(0);
}

// Two mapped files of identical layout are copied in one memcpy. Otherwise the shared rows and
// bytes are copied through ScanLine, skipping rows either side cannot give.
void TOVBitmap::CopyRowsFrom(const TOVBitmap& source) {
    const int rows = std::min(Height(), source.Height());
    const int64_t bytes = std::min(RowLen(), source.RowLen());
    if (fileRows_ && source.fileRows_ && rowLen_ == source.rowLen_ && origin_ == source.origin_ &&
        height_ == source.height_) {
        std::memcpy(fileRows_, source.fileRows_, size_t(rowLen_ * height_));
        return;
    }
    for (int y = 0; y < rows; ++y) {
        uint8_t* d = ScanLine(y);
        const uint8_t* s = source.ScanLine(y);
        if (d && s) std::memcpy(d, s, size_t(bytes));
    }
}

// Copies only attributes; the store and the alpha channel are not touched.
void TOVBitmap::CopyAttributes(const TOVBitmap& source) {
    palette_ = source.palette_;
    paletteUsed_ = source.paletteUsed_;
    bwConversion_ = source.bwConversion_;
    rangeLow_ = source.rangeLow_;
    rangeHigh_ = source.rangeHigh_;
}

// An empty source empties this bitmap, except that a wrapped QImage is left as it is. Alignment
// and origin are taken before Allocate so the new rows have the source's layout. reallocPending_
// forces a fresh store, and is raised again at the end for the next Allocate.
void TOVBitmap::Assign(const TOVBitmap& source) {
    if (&source == this) return;
    if (source.IsEmpty()) {
        if (location_ == ovTBitmap) return;
        FreeImage(true);
        reallocPending_ = true;
        Changed();
        return;
    }
    bitAlignment_ = source.bitAlignment_;
    origin_ = source.origin_;
    reallocPending_ = true;
    if (location_ != ovTBitmap) FreeImage(false);
    std::unique_ptr<TOVBitmap> keep;
    if (!Allocate(source.Width(), source.Height(), source.PixelFormat())) return;
    CopyRowsFrom(source);
    // The alpha channel is copied recursively; an alpha bitmap never gets one of its own.
    if (source.alpha_ && !isAlpha_) {
        AlphaChannel()->Assign(*source.alpha_);
        alpha_->isAlpha_ = true;
    } else {
        alpha_.reset();
    }
    CopyAttributes(source);
    full_ = source.full_;
    reallocPending_ = true;
    Changed();
}

// Takes the source's pixels but keeps this bitmap's own alpha, resized to the new size; Assign
// would otherwise replace or drop it.
void TOVBitmap::CopyImage(const TOVBitmap& source) {
    if (&source == this) return;
    std::unique_ptr<TOVBitmap> ownAlpha = std::move(alpha_);
    Assign(source);
    alpha_ = std::move(ownAlpha);
    if (alpha_) alpha_->ChangeDimensions(Width(), Height());
}

// Null for an alpha bitmap. A new channel is ov8g filled with 255, stored in memory when the
// parent wraps a QImage, and left unallocated when the parent is empty.
TOVBitmap* TOVBitmap::AlphaChannel() {
    if (isAlpha_) return nullptr;
    if (!alpha_) {
        auto alpha = std::make_unique<TOVBitmap>();
        alpha->isAlpha_ = true;
        alpha->location_ = location_ == ovTBitmap ? ovMemory : location_;
        alpha->origin_ = origin_;
        if (!IsEmpty() && alpha->Allocate(Width(), Height(), ov8g)) alpha->Fill(255);
        alpha_ = std::move(alpha);
    }
    return alpha_.get();
}

// With check, an alpha of all 255 is dropped as meaningless.
bool TOVBitmap::HasAlphaChannel(bool check) {
    if (!alpha_) return false;
    if (check && alpha_->IsAllWhite()) {
        alpha_.reset();
        return false;
    }
    return true;
}

// Merging blends only ov24RGB of matching size: out = bg + (v - bg) * a / 256, since (a << 10) >>
// 18 divides by 256. With v = 200, bg = 0 and a = 255 that gives 199, and a = 0 gives bg.
void TOVBitmap::RemoveAlphaChannel(bool merge, TColor background) {
    if (!alpha_) return;
    if (merge && PixelFormat() == ov24RGB && alpha_->Width() == Width() && alpha_->Height() == Height()) {
        const TRGB bg = ColorToRGB(background);
        // Ordered blue, green, red like ov24RGB bytes.
        const int bgc[3] = {bg.b, bg.g, bg.r};
        for (int y = 0; y < Height(); ++y) {
            uint8_t* p = ScanLine(y);
            const uint8_t* a = alpha_->ScanLine(y);
            for (int x = 0; x < Width(); ++x)
                for (int c = 0; c < 3; ++c) {
                    const int v = p[3 * x + c];
                    p[3 * x + c] = uint8_t(bgc[c] + (((v - bgc[c]) * (a[x] << 10)) >> 18));
                }
        }
    }
    alpha_.reset();
    Changed();
}

// Ignored on an alpha bitmap; the given channel is marked as alpha.
void TOVBitmap::SetAlphaChannel(std::unique_ptr<TOVBitmap> alpha) {
    if (isAlpha_) return;
    if (alpha) alpha->isAlpha_ = true;
    alpha_ = std::move(alpha);
}

// The caller takes ownership, and alpha_ is left null; create makes one first unless this is an
// alpha bitmap.
std::unique_ptr<TOVBitmap> TOVBitmap::DetachAlphaChannel(bool create) {
    if (create) AlphaChannel();
    return std::move(alpha_);
}

// --- saved states ---

void TOVBitmap::PushState() {
    // Saved copies never wrap a QImage. Assign also copies the alpha channel, and PopState takes
    // the latest copy first.
    auto copy = std::make_unique<TOVBitmap>();
    copy->location_ = location_ == ovTBitmap ? ovMemory : location_;
    copy->Assign(*this);
    states_.push_back(std::move(copy));
}

// False when no state was pushed; otherwise the latest state replaces pixels, attributes and
// alpha.
bool TOVBitmap::PopState() {
    if (states_.empty()) return false;
    std::unique_ptr<TOVBitmap> state = std::move(states_.back());
    states_.pop_back();
    Assign(*state);
    return true;
}
