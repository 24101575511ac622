#pragma once
// The in-memory image of the system: a rectangle of pixels in one of eleven formats, an optional
// palette and an optional alpha channel. Pixels live in memory, in a temporary file or in a
// wrapped QImage; callers reach them row by row through ScanLine. One thread at a time.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/ov_file_buffer.h"

class QImage;

// The ordinal is stored and compared: the order is fixed.
enum TOVPixelFormat : uint8_t {
    ovNull,
    ov1g,      // 8 pixels a byte, leftmost pixel in the high bit; 1 is white
    ov8p,      // palette index
    ov8g,      // gray, 0 black
    ov16g,     // gray, 16-bit little-endian
    ov24RGB,   // bytes blue, green, red
    ov32f,     // one float
    ovCMYK,    // bytes C, M, Y, K, inverted (255 = no ink)
    ovRGB48,   // words red, green, blue (red first)
    ovCIELab,  // bytes L, a, b
    ov32RGB,   // bytes blue, green, red, fourth
};
constexpr int kPixelFormatCount = 11;

enum TOVLocation : uint8_t { ovMemory, ovFile, ovTBitmap };

enum TOVHAlign : uint8_t { ovhaLeft, ovhaCenter, ovhaRight };
enum TOVVAlign : uint8_t { ovvaTop, ovvaCenter, ovvaBottom };

struct TRGB {
    uint8_t b = 0, g = 0, r = 0;
    bool operator==(const TRGB&) const = default;
};

// Windows colour value: 0x00BBGGRR.
using TColor = uint32_t;
constexpr TColor kTransparentColor = 0x1FFFFFFF;

// Bits per pixel and channels per pixel by format ordinal.
extern const std::array<int, kPixelFormatCount> kPixelFormatBits;
extern const std::array<int, kPixelFormatCount> kPixelFormatChannels;

const char* PixelFormatName(TOVPixelFormat format);

// Frees a pixel block: an anonymous mapping of the given length, or heap memory.
struct TOVBlockDeleter {
    size_t mapped = 0;
    void operator()(void* p) const;
};
using TOVBlock = std::unique_ptr<uint8_t, TOVBlockDeleter>;

// A zeroed store of size bytes, 64-byte aligned, kept alive by owner; null when none can be had.
// Large stores come from the kernel in huge pages: a fresh photograph then costs a few dozen page
// faults instead of thousands.
uint8_t* AllocateBlock(int64_t size, TOVBlock& owner);

class TOVBitmap {
public:
    TOVBitmap();
    ~TOVBitmap();
    TOVBitmap(const TOVBitmap&) = delete;
    TOVBitmap& operator=(const TOVBitmap&) = delete;

    // False (and a 0 x 0 bitmap) when the size is empty, too large, or no store can be had.
    bool Allocate(int width, int height, TOVPixelFormat format);
    // ov24RGB filled with fillColor; an alpha channel when fillColor is transparent or fillAlpha < 255.
    bool Allocate(int width, int height, TColor fillColor, int fillAlpha);
    void FreeImage(bool alsoAlpha);

    // Row 0 is the top row. For ovFile the pointer stays valid while the store exists.
    uint8_t* ScanLine(int row);
    const uint8_t* ScanLine(int row) const { return const_cast<TOVBitmap*>(this)->ScanLine(row); }
    // Row 0 when every row lies in one block at a fixed distance (memory or a mapped file), so
    // that a decoder can write the whole picture in place; step is the distance from a row to the
    // next (negative when the rows are stored bottom-up). Null when the rows are not one block.
    uint8_t* RowBlock(int64_t& step);

    int Width() const;
    int Height() const;
    TOVPixelFormat PixelFormat() const;
    int BitCount() const;
    int ChannelCount() const;
    int64_t RowLen() const;
    bool IsEmpty() const { return Width() == 0 || Height() == 0; }

    void SetWidth(int value);
    void SetHeight(int value);
    // Raises EOVException "Invalid size" for a negative size.
    void Resize(int newWidth, int newHeight, TColor fillColor, int fillAlpha, TOVHAlign hAlign, TOVVAlign vAlign);
    // Converts the pixels; false when the new store cannot be had (the image is then unchanged).
    bool SetPixelFormat(TOVPixelFormat value);
    // allowed: bit (1 << format) for each format allowed.
    void EnsurePixelFormat(uint32_t allowed);
    void Fill(double value);

    void Assign(const TOVBitmap& source);
    void CopyImage(const TOVBitmap& source);

    TOVBitmap* AlphaChannel();  // created on first use (none for an alpha channel itself)
    const TOVBitmap* ExistingAlphaChannel() const { return alpha_.get(); }  // null when there is none
    bool HasAlphaChannel(bool check = false);
    void RemoveAlphaChannel(bool merge = false, TColor background = 0);
    void SetAlphaChannel(std::unique_ptr<TOVBitmap> alpha);
    std::unique_ptr<TOVBitmap> DetachAlphaChannel(bool create = false);
    bool IsAlpha() const { return isAlpha_; }

    // Wraps pixels owned elsewhere without copying; the caller keeps them alive.
    void EncapsulateMemory(void* pixels, int width, int height, TOVPixelFormat format, uint8_t origin, bool freeFirst);
    // Wraps a QImage (Mono, Indexed8, Grayscale8, BGR888, RGB32/ARGB32) without copying.
    bool EncapsulateQImage(QImage* image, bool freeFirst);
    // The wrapped or owned QImage of the ovTBitmap location, or none.
    QImage* WrappedQImage() const;

    uint8_t Origin() const { return origin_; }
    void SetOrigin(uint8_t value);
    int BitAlignment() const { return bitAlignment_; }
    void SetBitAlignment(int value);

    void PushState();
    bool PopState();

    bool IsAllWhite();
    bool Full() const { return full_; }
    void Changed();
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }
    std::function<void(TOVBitmap& sender)> OnChange;

    // Palette entries (blue, green, red); 256 entries for ov8p.
    std::vector<TRGB>& Palette() { return palette_; }
    const std::vector<TRGB>& Palette() const { return palette_; }
    int PaletteUsed() const { return paletteUsed_; }
    void SetPaletteUsed(int value) { paletteUsed_ = value; }

    TOVLocation Location() const { return location_; }
    void SetLocation(TOVLocation value) { location_ = value; }
    uint8_t Access() const { return access_; }
    void SetAccess(uint8_t value) { access_ = value; }
    int64_t MemoryThreshold() const { return memoryThreshold_; }
    void SetMemoryThreshold(int64_t value) { memoryThreshold_ = value; }
    const TOVFileBuffer& FileBuffer() const { return *fileBuffer_; }
    uint8_t BWConversion() const { return bwConversion_; }
    void SetBWConversion(uint8_t value) { bwConversion_ = value; }
    // Used only when gray formats are converted to ov24RGB; cleared by that conversion.
    void SetDisplayRange(double low, double high) { rangeLow_ = low, rangeHigh_ = high; }
    bool IsSegmented() const { return !segments_.empty(); }

    // Virtual mode: no pixels are stored; ScanLine asks the provider for each row.
    using TRowProvider = std::function<void(int row, uint8_t* rowBuffer)>;
    void SetVirtual(TRowProvider provider);

    // Bytes a row of this many pixels takes at this depth and alignment; -1 when it overflows.
    static int64_t RowLength(int64_t width, int bitCount, int bitAlignment = 32);

private:
    void SwapStore(TOVBitmap& other);
    using Block = TOVBlock;

    bool AllocateStore();
    bool AllocateOneBlock(int64_t size);
    bool AllocateSegments();
    bool AllocateQImage();
    void ReleaseStore();
    void ReadWrappedQImage() const;
    void CopyRowsFrom(const TOVBitmap& source);
    void CopyAttributes(const TOVBitmap& source);
    void ConvertFrom(const TOVBitmap& source, TOVPixelFormat target);
    void ChangeDimensions(int width, int height);

    uint8_t access_ = 3;
    std::unique_ptr<TOVFileBuffer> fileBuffer_;
    uint8_t* fileRows_ = nullptr;  // the mapped store of ovFile
    std::vector<TRGB> palette_;
    int paletteUsed_ = 256;
    std::unique_ptr<TOVBitmap> alpha_;
    uint8_t* memory_ = nullptr;  // aligned start of the one block
    Block rawMemory_;
    std::unique_ptr<QImage> ownedImage_;
    QImage* image_ = nullptr;  // the wrapped QImage (ovTBitmap)
    uint8_t origin_ = 0;
    mutable int width_ = 0, height_ = 0;
    mutable int bitCount_ = 0, channelCount_ = 0;
    mutable int64_t rowLen_ = 0;
    mutable TOVPixelFormat pixelFormat_ = ovNull;
    bool isAlpha_ = false;
    TOVLocation location_ = ovFile;
    bool full_ = false;
    bool imageNotOwned_ = false;
    bool memoryNotOwned_ = false;
    int64_t memoryThreshold_ = 0;
    uint8_t bwConversion_ = 1;
    double rangeLow_ = 0, rangeHigh_ = 0;
    int bitAlignment_ = 32;
    bool modified_ = false;
    bool reallocPending_ = true;
    std::vector<Block> segments_;
    int rowsPerSegment_ = 0;
    TRowProvider provider_;
    std::vector<uint8_t> virtualRow_;
    std::vector<std::unique_ptr<TOVBitmap>> states_;

    friend class TOVBitmapTestAccess;
};
