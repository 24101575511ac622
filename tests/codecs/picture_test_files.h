#pragma once
// Pictures for the WebP, TIFF and HEIF/AVIF readers' tests, written at run time by the libraries'
// own encoders, and the libraries' own decodes that the readers are compared with.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

// Top-down rows of red, green, blue, alpha.
struct TRgbaPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgba;
    const uint8_t* At(int x, int y) const { return Rgba.data() + (size_t(y) * size_t(Width) + size_t(x)) * 4; }
};
using TPixelFn = std::function<void(int x, int y, uint8_t* rgba)>;
TRgbaPicture MakePicture(int width, int height, const TPixelFn& pixel);
// A smooth, varied picture with a varying alpha (every fourth column transparent at the top).
TRgbaPicture Gradient(int width, int height, int seed = 0);
TRgbaPicture Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b);

// --- WebP ---
TBytes EncodeWebp(const TRgbaPicture& picture, bool lossless, bool withAlpha, float quality = 90);
struct TWebpFrame {
    TRgbaPicture Picture;
    int DurationMs = 100;
};
// An animation of equal-sized frames (the encoder stores what changed between them).
TBytes EncodeWebpAnimation(const std::vector<TWebpFrame>& frames, int loopCount);
TRgbaPicture DecodeWebpBare(const TBytes& webp);
// Every frame of an animation as libwebp's animation decoder composes it.
std::vector<TRgbaPicture> DecodeWebpAnimationBare(const TBytes& webp);

// --- TIFF ---
struct TTiffPage {
    int Width = 0, Height = 0;
    uint16_t BitsPerSample = 8, SamplesPerPixel = 3;
    uint16_t Photometric = 2;   // PHOTOMETRIC_RGB
    uint16_t Compression = 1;   // COMPRESSION_NONE
    uint16_t Planar = 1;        // PLANARCONFIG_CONTIG
    uint16_t Orientation = 1;   // ORIENTATION_TOPLEFT
    uint16_t SampleFormat = 1;  // SAMPLEFORMAT_UINT
    int ExtraSample = -1;       // EXTRASAMPLE_* of the last sample, -1 for none
    bool Tiled = false;         // 16 x 16 tiles
    int RowsPerStrip = 0;       // 0: libtiff's default
    int Predictor = 0;          // 2: horizontal differencing (LZW, Deflate)
    // Rows of samples as libtiff takes them: interleaved (or plane after plane when separate),
    // 16-bit samples in the machine's order, rows padded to whole bytes.
    std::vector<uint8_t> Samples;
    std::vector<uint16_t> ColorMap;  // red, green, blue tables of 2^bits entries each (palette)
};
// An 8-bit RGB (or RGBA) page from a picture.
TTiffPage RgbPage(const TRgbaPicture& picture, bool withAlpha, uint16_t compression = 1);
TBytes WriteTiff(const std::vector<TTiffPage>& pages);
// Page index as libtiff's RGBA reader gives it, upright (TIFFReadRGBAImageOriented, top-left):
// colour premultiplied when the page has alpha.
TRgbaPicture DecodeTiffBare(const TBytes& tiff, int page);

// --- HEIF / AVIF ---
enum class THeifKind { Heic, Avif };
bool CanEncodeHeif(THeifKind kind);
struct THeifRecipe {
    THeifKind Kind = THeifKind::Heic;
    TRgbaPicture Picture;
    bool Alpha = false;
    int Quality = 90;
    int Orientation = 1;              // heif_orientation: irot/imir written with the image
    TRgbaPicture Thumbnail;           // encoded as the picture's thumbnail when not empty
    int ThumbnailSide = 0;            // the thumbnail's box
    TBytes Exif;                      // an EXIF block (TIFF structure) attached to the image
    std::vector<TRgbaPicture> Extra;  // further top-level images
};
TBytes EncodeHeif(const THeifRecipe& recipe);
// The primary image as libheif decodes it with its transformations applied.
TRgbaPicture DecodeHeifBare(const TBytes& heif, bool alpha);
// A little-endian EXIF block with only the orientation tag.
TBytes ExifWithOrientation(int orientation);

// --- JPEG XL ---
struct TJxlRecipe {
    std::vector<TRgbaPicture> Frames;  // one: a still; more: an animation
    std::vector<int> DurationsMs;      // per frame of an animation
    int LoopCount = 0;                 // of an animation; 0 for ever
    bool Alpha = false;
    bool Lossless = true;              // otherwise distance 1, colour as XYB
    int Orientation = 1;               // written in the header; decoders turn the picture
    bool ProgressiveDc = false;        // a 1:8 image decodable first
};
// The file libjxl's own encoder writes.
TBytes EncodeJxl(const TJxlRecipe& recipe);

// --- camera RAW ---
// A small DNG written with libtiff: a LinearRaw (16-bit RGB) or a CFA (RGGB Bayer) raw image in a
// sub-IFD, and an embedded JPEG preview in a second sub-IFD (NewSubFileType 1, compression 7).
struct TDngRecipe {
    TRgbaPicture Raw;      // the scene; a CFA keeps one of its samples a pixel
    bool Cfa = false;
    TBytes PreviewJpeg;    // empty: no preview
    int PreviewWidth = 0, PreviewHeight = 0;
    int Orientation = 1;   // IFD0's Orientation
    std::string Make = "Quorvix";
    bool DngVersion = true;  // false: a maker's TIFF-based raw (NEF, ARW, ...) by its layout alone
};
TBytes WriteDng(const TDngRecipe& recipe);

// --- comparing ---
// Largest difference of any colour channel between the bitmap (blue, green, red rows and its alpha
// channel) and the picture; alpha compared when the bitmap has one. -1 when the sizes differ.
class TOVBitmap;
int LargestDifference(TOVBitmap& bitmap, const TRgbaPicture& picture, bool premultiplied = false);
