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

const std::array<int, kPixelFormatCount> kPixelFormatBits = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
const std::array<int, kPixelFormatCount> kPixelFormatChannels = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

namespace {

constexpr int64_t kAlignment = 64;
constexpr int64_t kBlockSlack = 128;
constexpr int64_t kMinSegmentBytes = 0xA00000;
constexpr int64_t kFallbackThreshold = 33554432;
constexpr int64_t kHugePage = 2 << 20;
constexpr int64_t kHugeBlock = 4 << 20;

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

// Bytes of a row that carry pixels (without the alignment padding).
int64_t PixelBytes(int width, int bitCount) { return (int64_t(width) * bitCount + 7) / 8; }

bool IsGrayRamp(const QImage& image) {
    const QList<QRgb> table = image.colorTable();
    if (table.size() != 256) return false;
    for (int i = 0; i < 256; ++i)
        if (table[i] != qRgb(i, i, i)) return false;
    return true;
}

const std::array<std::vector<TOVPixelFormat>, kPixelFormatCount> kFallbacks = {{
    {},
    {ov8g, ov16g, ov32f, ov24RGB},
    {ov24RGB, ovCMYK, ovRGB48, ovCIELab},
    {ov16g, ov32f, ov24RGB, ovCMYK, ovRGB48},
    {ov32f, ov8g, ovRGB48, ov24RGB, ovCMYK},
    {ovCMYK, ovCIELab, ovRGB48, ov8p, ov16g, ov8g},
    {ov16g, ov8g, ov24RGB, ovRGB48, ovCIELab},
    {ov24RGB, ovRGB48, ovCIELab, ov8g},
    {ov24RGB, ovCMYK, ovCIELab, ov16g},
    {ov24RGB, ovCMYK, ovRGB48, ov8g},
    {ov24RGB, ovCMYK, ovRGB48, ov8g},
}};

}  // namespace

// Test hook: one-block requests above this size fail, as in a fragmented address space.
int64_t g_oneBlockLimit = INT64_MAX;

const char* PixelFormatName(TOVPixelFormat format) {
    static const char* const names[] = {"ovNull", "ov1g",   "ov8p",     "ov8g",     "ov16g",  "ov24RGB",
                                        "ov32f",  "ovCMYK", "ovRGB48", "ovCIELab", "ov32RGB"};
    return format < kPixelFormatCount ? names[format] : "?";
}

void TOVBlockDeleter::operator()(void* p) const {
    if (mapped) ::munmap(p, mapped);
    else std::free(p);
}

TOVBitmap::TOVBitmap() : fileBuffer_(std::make_unique<TOVFileBuffer>()), memoryThreshold_(DefaultMemoryThreshold()) {}

TOVBitmap::~TOVBitmap() { FreeImage(true); }

int64_t TOVBitmap::RowLength(int64_t width, int bitCount, int bitAlignment) {
    if (width < 0 || bitCount < 0 || width > INT32_MAX) return -1;
    const int64_t bits = width * bitCount;  // at most 2^31 * 48: no overflow
    if (bitAlignment == 32) return ((bits + 31) >> 5) * 4;
    if (bitAlignment < 8 || bitAlignment % 8 != 0) return -1;
    return ((bits + bitAlignment - 1) / bitAlignment) * (bitAlignment / 8);
}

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

void TOVBitmap::Changed() {
    modified_ = true;
    if (OnChange) OnChange(*this);
}

bool TOVBitmap::Allocate(int width, int height, TOVPixelFormat format) {
    const bool same = !reallocPending_ && width == Width() && height == Height() && format == PixelFormat() &&
                      (memory_ || fileRows_ || image_ || !segments_.empty() || provider_);
    bool ok = true;
    if (!same) {
        TRowProvider provider = provider_;
        // A wrapped QImage stays wrapped: it is reallocated in place.
        QImage* wrapped = (location_ == ovTBitmap && imageNotOwned_) ? image_ : nullptr;
        FreeImage(true);
        provider_ = std::move(provider);
        if (wrapped) image_ = wrapped, imageNotOwned_ = true;
        width_ = width;
        height_ = height;
        pixelFormat_ = format;
        ok = AllocateStore();
        if (!ok) FreeImage(false);
    }
    reallocPending_ = false;
    Changed();
    return ok;
}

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

    if (location_ == ovFile && size <= memoryThreshold_) location_ = ovMemory;
    else if (location_ == ovMemory && size > memoryThreshold_) location_ = ovFile;

    if (location_ == ovFile) {
        if (!fileBuffer_->AllocateFile("IMG", true, size) || !(fileRows_ = fileBuffer_->MapWhole())) {
            fileBuffer_->DeallocateFile();
            location_ = ovMemory;
        }
    }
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
    if (location_ == ovTBitmap) {
        const int64_t physical = PhysicalMemory();
        if (physical > 0 && physical < size) return false;
        if (!AllocateQImage()) return false;
    }
    full_ = false;
    return true;
}

uint8_t* AllocateBlock(int64_t size, TOVBlock& owner) {
    if (size >= kHugeBlock) {
        const size_t length = size_t(size + kHugePage);
        void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            uint8_t* start = static_cast<uint8_t*>(mapped);
            uint8_t* aligned = start + ((kHugePage - reinterpret_cast<uintptr_t>(start) % kHugePage) % kHugePage);
            ::madvise(aligned, size_t(size), MADV_HUGEPAGE);
            owner = TOVBlock(start, TOVBlockDeleter{length});
            return aligned;
        }
    }
    void* raw = std::calloc(size_t(size + kBlockSlack), 1);
    if (!raw) return nullptr;
    owner = TOVBlock(static_cast<uint8_t*>(raw), TOVBlockDeleter{});
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    return static_cast<uint8_t*>(raw) + ((kAlignment - start % kAlignment) % kAlignment);
}

bool TOVBitmap::AllocateOneBlock(int64_t size) {
    if (size > g_oneBlockLimit) return false;
    uint8_t* memory = AllocateBlock(size, rawMemory_);
    if (!memory) return false;
    memory_ = memory;
    return true;
}

bool TOVBitmap::AllocateSegments() {
    for (int64_t count = 4; count < height_; count *= 2) {
        const int64_t rows = (height_ + count - 1) / count;
        const int64_t segmentSize = rowLen_ * rows;
        if (segmentSize < kMinSegmentBytes && count > 4) return false;
        if (segmentSize > g_oneBlockLimit) continue;
        std::vector<Block> segments;
        bool ok = true;
        for (int64_t i = 0; i < count && ok; ++i) {
            void* p = std::calloc(size_t(segmentSize), 1);
            ok = p != nullptr;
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
    if (format == QImage::Format_Mono) made.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table(256, qRgb(0, 0, 0));
        made.setColorTable(table);
    }
    made.fill(0);
    if (image_ && imageNotOwned_) {
        *image_ = std::move(made);
    } else {
        ownedImage_ = std::make_unique<QImage>(std::move(made));
        image_ = ownedImage_.get();
    }
    rowLen_ = image_->bytesPerLine();
    return true;
}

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
    if (image.isNull()) format = ovNull;
    if (image.width() != width_ || image.height() != height_ || format != pixelFormat_) {
        width_ = image.width();
        height_ = image.height();
        pixelFormat_ = format;
        bitCount_ = kPixelFormatBits[format];
        channelCount_ = kPixelFormatChannels[format];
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

QImage* TOVBitmap::WrappedQImage() const {
    if (location_ != ovTBitmap || !image_) return nullptr;
    if (pixelFormat_ == ov8p) {
        QList<QRgb> table;
        for (const TRGB& e : palette_) table.push_back(qRgb(e.r, e.g, e.b));
        image_->setColorTable(table);
    }
    return image_;
}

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
    image_ = nullptr;
    provider_ = TRowProvider();
    width_ = height_ = 0;
    bitCount_ = channelCount_ = 0;
    rowLen_ = 0;
    pixelFormat_ = ovNull;
    imageNotOwned_ = memoryNotOwned_ = false;
    if (alsoAlpha) alpha_.reset();
}

void TOVBitmap::SetVirtual(TRowProvider provider) {
    FreeImage(true);
    provider_ = std::move(provider);
}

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

uint8_t* TOVBitmap::RowBlock(int64_t& step) {
    step = 0;
    if (location_ == ovTBitmap || provider_ || width_ <= 0 || height_ <= 0) return nullptr;
    if (!fileRows_ && (!segments_.empty() || !memory_)) return nullptr;
    // A mapped file is stored top-down, one memory block bottom-up; origin 1 turns either.
    const bool topDown = (fileRows_ != nullptr) != (origin_ == 1);
    step = topDown ? rowLen_ : -rowLen_;
    return ScanLine(0);
}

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

void TOVBitmap::CopyAttributes(const TOVBitmap& source) {
    palette_ = source.palette_;
    paletteUsed_ = source.paletteUsed_;
    bwConversion_ = source.bwConversion_;
    rangeLow_ = source.rangeLow_;
    rangeHigh_ = source.rangeHigh_;
}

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

void TOVBitmap::CopyImage(const TOVBitmap& source) {
    if (&source == this) return;
    std::unique_ptr<TOVBitmap> ownAlpha = std::move(alpha_);
    Assign(source);
    alpha_ = std::move(ownAlpha);
    if (alpha_) alpha_->ChangeDimensions(Width(), Height());
}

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

bool TOVBitmap::HasAlphaChannel(bool check) {
    if (!alpha_) return false;
    if (check && alpha_->IsAllWhite()) {
        alpha_.reset();
        return false;
    }
    return true;
}

void TOVBitmap::RemoveAlphaChannel(bool merge, TColor background) {
    if (!alpha_) return;
    if (merge && PixelFormat() == ov24RGB && alpha_->Width() == Width() && alpha_->Height() == Height()) {
        const TRGB bg = ColorToRGB(background);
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

void TOVBitmap::SetAlphaChannel(std::unique_ptr<TOVBitmap> alpha) {
    if (isAlpha_) return;
    if (alpha) alpha->isAlpha_ = true;
    alpha_ = std::move(alpha);
}

std::unique_ptr<TOVBitmap> TOVBitmap::DetachAlphaChannel(bool create) {
    if (create) AlphaChannel();
    return std::move(alpha_);
}

bool TOVBitmap::Allocate(int width, int height, TColor fillColor, int fillAlpha) {
    if (!Allocate(width, height, ov24RGB)) return false;
    Fill(double(fillColor));
    if (fillColor == kTransparentColor) {
        if (TOVBitmap* a = AlphaChannel()) a->Fill(0);
    } else if (fillAlpha <= 254) {
        if (TOVBitmap* a = AlphaChannel()) a->Fill(std::max(0, fillAlpha));
    }
    return true;
}

void TOVBitmap::Fill(double value) {
    if (IsEmpty()) return;
    const TOVPixelFormat format = PixelFormat();
    const int bytesPerPixel = std::max(1, BitCount() / 8);
    std::vector<uint8_t> pixel(size_t(bytesPerPixel), 0);
    switch (format) {
    case ov1g: pixel[0] = value != 0 ? 0xFF : 0; break;
    case ov8p:
    case ov8g: pixel[0] = uint8_t(std::clamp(value, 0.0, 255.0)); break;
    case ov16g: {
        const uint16_t v = uint16_t(std::clamp(value, 0.0, 65535.0));
        pixel[0] = uint8_t(v), pixel[1] = uint8_t(v >> 8);
        break;
    }
    case ov32f: {
        const float f = float(value);
        std::memcpy(pixel.data(), &f, 4);
        break;
    }
    default: {
        const TRGB rgb = ColorToRGB(TColor(uint32_t(int64_t(value))));
        const uint8_t bgr[3] = {rgb.b, rgb.g, rgb.r};
        TPixelConversion c;
        c.From = ov24RGB;
        c.To = format;
        std::vector<uint8_t> scratch;
        ConvertPixelRow(c, bgr, pixel.data(), 1, scratch);
    }
    }
    const int64_t bytes = format == ov1g ? PixelBytes(Width(), 1) : int64_t(Width()) * bytesPerPixel;
    for (int y = 0; y < Height(); ++y) {
        uint8_t* row = ScanLine(y);
        if (!row) continue;
        if (bytesPerPixel == 1) {
            std::memset(row, pixel[0], size_t(bytes));
        } else {
            for (int64_t x = 0; x < bytes; x += bytesPerPixel) std::memcpy(row + x, pixel.data(), size_t(bytesPerPixel));
        }
    }
    full_ = std::all_of(pixel.begin(), pixel.end(), [](uint8_t b) { return b == 255; });
    Changed();
}

bool TOVBitmap::IsAllWhite() {
    const int64_t bytes = PixelBytes(Width(), BitCount());
    bool white = true;
    for (int y = 0; y < Height() && white; ++y) {
        const uint8_t* row = ScanLine(y);
        if (!row) continue;
        for (int64_t x = 0; x < bytes; ++x)
            if (row[x] != 255) {
                white = false;
                break;
            }
    }
    full_ = white;
    return white;
}

void TOVBitmap::ConvertFrom(const TOVBitmap& source, TOVPixelFormat target) {
    TPixelConversion c;
    c.From = source.PixelFormat();
    c.To = target;
    c.SourcePalette = &source.palette_;
    c.RedWeight = GlobalSettings().RedToGrayCoef();
    c.GreenWeight = GlobalSettings().GreenToGrayCoef();
    c.BlueWeight = GlobalSettings().BlueToGrayCoef();
    c.RangeLow = source.rangeLow_;
    c.RangeHigh = source.rangeHigh_;
    std::vector<uint8_t> scratch, bgr;
    if (target == ov8p) {
        TPaletteBuilder builder;
        TPixelConversion toBgr = c;
        toBgr.To = ov24RGB;
        bgr.resize(size_t(source.Width()) * 3);
        for (int y = 0; y < source.Height(); ++y) {
            ConvertPixelRow(toBgr, source.ScanLine(y), bgr.data(), source.Width(), scratch);
            builder.AddRow(bgr.data(), source.Width());
        }
        palette_ = builder.Palette();
        c.TargetPalette = &palette_;
    }
    for (int y = 0; y < Height(); ++y) ConvertPixelRow(c, source.ScanLine(y), ScanLine(y), Width(), scratch);
}

void TOVBitmap::ChangeDimensions(int width, int height) {
    if (width == Width() && height == Height()) return;
    if (alpha_) alpha_->ChangeDimensions(width, height);
    if (location_ == ovTBitmap && image_) {
        *image_ = image_->copy(0, 0, width, height);
        ReadWrappedQImage();
        Changed();
        return;
    }
    TOVBitmap old;
    old.location_ = location_;
    std::swap(old.fileBuffer_, fileBuffer_);
    std::swap(old.fileRows_, fileRows_);
    std::swap(old.memory_, memory_);
    std::swap(old.rawMemory_, rawMemory_);
    std::swap(old.segments_, segments_);
    std::swap(old.rowsPerSegment_, rowsPerSegment_);
    std::swap(old.memoryNotOwned_, memoryNotOwned_);
    old.width_ = width_, old.height_ = height_, old.pixelFormat_ = pixelFormat_;
    old.bitCount_ = bitCount_, old.channelCount_ = channelCount_, old.rowLen_ = rowLen_, old.origin_ = origin_;
    fileBuffer_ = std::make_unique<TOVFileBuffer>();
    std::vector<TRGB> palette = palette_;
    auto alpha = std::move(alpha_);
    const TOVPixelFormat format = pixelFormat_;
    reallocPending_ = true;
    const bool ok = Allocate(width, height, format);
    alpha_ = std::move(alpha);
    if (!ok) return;
    palette_ = palette;
    CopyRowsFrom(old);
}

void TOVBitmap::SetWidth(int value) { ChangeDimensions(value, Height()); }
void TOVBitmap::SetHeight(int value) { ChangeDimensions(Width(), value); }

bool TOVBitmap::SetPixelFormat(TOVPixelFormat value) {
    const TOVPixelFormat current = PixelFormat();
    if (value == current) return true;
    if (IsEmpty() || value == ovNull || value >= kPixelFormatCount) return false;
    if (location_ == ovTBitmap && !(value == ov1g || value == ov8p || value == ov8g || value == ov16g ||
                                    value == ov24RGB || value == ov32RGB))
        return false;
    auto old = std::make_unique<TOVBitmap>();
    old->location_ = ovMemory;
    old->SetMemoryThreshold(memoryThreshold_);
    old->origin_ = origin_;
    // Move the store out rather than copy it.
    std::swap(old->fileBuffer_, fileBuffer_);
    std::swap(old->fileRows_, fileRows_);
    std::swap(old->memory_, memory_);
    std::swap(old->rawMemory_, rawMemory_);
    std::swap(old->segments_, segments_);
    std::swap(old->rowsPerSegment_, rowsPerSegment_);
    std::swap(old->memoryNotOwned_, memoryNotOwned_);
    std::swap(old->ownedImage_, ownedImage_);
    std::swap(old->image_, image_);
    std::swap(old->imageNotOwned_, imageNotOwned_);
    old->location_ = location_;
    old->width_ = width_, old->height_ = height_, old->pixelFormat_ = pixelFormat_;
    old->bitCount_ = bitCount_, old->channelCount_ = channelCount_, old->rowLen_ = rowLen_;
    old->palette_ = palette_;
    old->rangeLow_ = rangeLow_, old->rangeHigh_ = rangeHigh_;
    fileBuffer_ = std::make_unique<TOVFileBuffer>();
    if (location_ == ovTBitmap && old->imageNotOwned_) {
        // A wrapped QImage stays wrapped: it is rewritten in the new format.
        image_ = old->image_;
        imageNotOwned_ = true;
        old->ownedImage_ = std::make_unique<QImage>(old->image_->copy());
        old->image_ = old->ownedImage_.get();
        old->imageNotOwned_ = false;
    }
    auto alpha = std::move(alpha_);
    reallocPending_ = true;
    const int w = width_, h = height_;
    width_ = height_ = 0;
    if (!Allocate(w, h, value)) {
        // Put the old store back: the image is unchanged.
        alpha_ = std::move(alpha);
        std::swap(old->fileBuffer_, fileBuffer_);
        std::swap(old->fileRows_, fileRows_);
        std::swap(old->memory_, memory_);
        std::swap(old->rawMemory_, rawMemory_);
        std::swap(old->segments_, segments_);
        std::swap(old->rowsPerSegment_, rowsPerSegment_);
        std::swap(old->memoryNotOwned_, memoryNotOwned_);
        std::swap(old->ownedImage_, ownedImage_);
        std::swap(old->image_, image_);
        std::swap(old->imageNotOwned_, imageNotOwned_);
        location_ = old->location_;
        width_ = old->width_, height_ = old->height_, pixelFormat_ = old->pixelFormat_;
        bitCount_ = old->bitCount_, channelCount_ = old->channelCount_, rowLen_ = old->rowLen_;
        palette_ = old->palette_;
        return false;
    }
    alpha_ = std::move(alpha);
    ConvertFrom(*old, PixelFormat());
    if (current == ov8g || current == ov16g) rangeLow_ = rangeHigh_ = 0;
    if (value != ov8p) palette_.clear();
    Changed();
    return true;
}

void TOVBitmap::EnsurePixelFormat(uint32_t allowed) {
    const TOVPixelFormat current = PixelFormat();
    if (allowed & (1u << current)) return;
    for (TOVPixelFormat f : kFallbacks[current])
        if (allowed & (1u << f)) {
            SetPixelFormat(f);
            return;
        }
    for (int f = kPixelFormatCount - 1; f > 0; --f)
        if (allowed & (1u << f)) {
            SetPixelFormat(TOVPixelFormat(f));
            return;
        }
}

void TOVBitmap::Resize(int newWidth, int newHeight, TColor fillColor, int fillAlpha, TOVHAlign hAlign,
                       TOVVAlign vAlign) {
    if (newWidth < 0 || newHeight < 0) throw EOVException("Invalid size");
    if (fillColor == kTransparentColor) fillAlpha = 0;
    const int w = Width(), h = Height();
    if (newWidth == w && newHeight == h) return;
    if ((newWidth > w || newHeight > h) && fillAlpha <= 254) AlphaChannel();
    const int dx = hAlign == ovhaLeft ? 0 : hAlign == ovhaCenter ? (newWidth - w) / 2 : newWidth - w;
    const int dy = vAlign == ovvaTop ? 0 : vAlign == ovvaCenter ? (newHeight - h) / 2 : newHeight - h;

    auto place = [&](TOVBitmap& bitmap, double fill) {
        auto old = std::make_unique<TOVBitmap>();
        old->location_ = ovMemory;
        old->Assign(bitmap);
        auto alpha = std::move(bitmap.alpha_);
        bitmap.reallocPending_ = true;
        if (!bitmap.Allocate(newWidth, newHeight, old->PixelFormat())) return;
        bitmap.alpha_ = std::move(alpha);
        bitmap.palette_ = old->palette_;
        bitmap.Fill(fill);
        const int bits = bitmap.BitCount();
        for (int y = 0; y < h; ++y) {
            const int ty = y + dy;
            if (ty < 0 || ty >= newHeight) continue;
            const uint8_t* s = old->ScanLine(y);
            uint8_t* d = bitmap.ScanLine(ty);
            for (int x = 0; x < w; ++x) {
                const int tx = x + dx;
                if (tx < 0 || tx >= newWidth) continue;
                if (bits == 1) {
                    const bool set = s[x >> 3] & (0x80 >> (x & 7));
                    if (set) d[tx >> 3] |= uint8_t(0x80 >> (tx & 7));
                    else d[tx >> 3] &= uint8_t(~(0x80 >> (tx & 7)));
                } else {
                    std::memcpy(d + int64_t(tx) * (bits / 8), s + int64_t(x) * (bits / 8), size_t(bits / 8));
                }
            }
        }
    };
    std::unique_ptr<TOVBitmap> alpha = std::move(alpha_);
    place(*this, PixelFormat() == ov24RGB || PixelFormat() >= ovCMYK ? double(fillColor) : 0.0);
    if (alpha) {
        place(*alpha, double(std::clamp(fillAlpha, 0, 255)));
        alpha_ = std::move(alpha);
    }
    Changed();
}

void TOVBitmap::SetOrigin(uint8_t value) {
    if (value == origin_) return;
    if (IsEmpty() || location_ == ovTBitmap) {
        origin_ = value;
        if (alpha_) alpha_->SetOrigin(value);
        return;
    }
    TOVBitmap old;
    old.location_ = ovMemory;
    old.Assign(*this);
    origin_ = value;
    auto alpha = std::move(alpha_);
    reallocPending_ = true;
    if (!Allocate(old.Width(), old.Height(), old.PixelFormat())) return;
    palette_ = old.palette_;
    CopyRowsFrom(old);
    alpha_ = std::move(alpha);
    if (alpha_) alpha_->SetOrigin(value);
}

void TOVBitmap::SetBitAlignment(int value) {
    if (value == bitAlignment_ || value < 8 || value % 8 != 0) return;
    if (IsEmpty() || location_ == ovTBitmap) {
        bitAlignment_ = value;
        reallocPending_ = true;
        return;
    }
    TOVBitmap old;
    old.location_ = ovMemory;
    old.Assign(*this);
    bitAlignment_ = value;
    auto alpha = std::move(alpha_);
    reallocPending_ = true;
    if (!Allocate(old.Width(), old.Height(), old.PixelFormat())) return;
    palette_ = old.palette_;
    const int64_t bytes = PixelBytes(Width(), BitCount());
    for (int y = 0; y < Height(); ++y) std::memcpy(ScanLine(y), old.ScanLine(y), size_t(bytes));
    alpha_ = std::move(alpha);
    reallocPending_ = true;
}

void TOVBitmap::PushState() {
    auto copy = std::make_unique<TOVBitmap>();
    copy->location_ = location_ == ovTBitmap ? ovMemory : location_;
    copy->Assign(*this);
    states_.push_back(std::move(copy));
}

bool TOVBitmap::PopState() {
    if (states_.empty()) return false;
    std::unique_ptr<TOVBitmap> state = std::move(states_.back());
    states_.pop_back();
    Assign(*state);
    return true;
}
