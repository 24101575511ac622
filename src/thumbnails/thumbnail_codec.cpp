#include "thumbnails/thumbnail_codec.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>

#include "image/ov_bitmap.h"

namespace {

constexpr float kQuality = 90;
constexpr int kMethod = 0;
// WebP's own limit on a side.
constexpr int kMaxSide = 16383;
// Even a flat lossy picture takes a byte for every few hundred pixels; far more pixels a byte
// than this is a damaged header.
constexpr int64_t kPixelsPerByte = 4096;

// libwebp's buffers go back through its own allocator.
struct TWebPDeleter {
    void operator()(uint8_t* p) const { WebPFree(p); }
};
using TWebPBuffer = std::unique_ptr<uint8_t, TWebPDeleter>;

// The picture as 24-bit rows: itself, or a converted copy kept in holder.
const TOVBitmap* As24Bit(const TOVBitmap& picture, TOVBitmap& holder) {
    if (picture.PixelFormat() == ov24RGB) return &picture;
    holder.SetLocation(ovMemory);
    holder.Assign(picture);
    holder.RemoveAlphaChannel();
    if (!holder.SetPixelFormat(ov24RGB) || holder.PixelFormat() != ov24RGB) return nullptr;
    return &holder;
}

// The alpha channel as 8-bit rows of the picture's size, or null when it has none that fits.
const TOVBitmap* Alpha8(const TOVBitmap& picture, TOVBitmap& holder) {
    const TOVBitmap* alpha = picture.ExistingAlphaChannel();
    if (!alpha || alpha->Width() != picture.Width() || alpha->Height() != picture.Height()) return nullptr;
    if (alpha->PixelFormat() == ov8g) return alpha;
    holder.SetLocation(ovMemory);
    holder.Assign(*alpha);
    if (!holder.SetPixelFormat(ov8g) || holder.PixelFormat() != ov8g) return nullptr;
    return &holder;
}

}  // namespace

TOVEncodedThumbnail EncodeThumbnail(const TOVBitmap& picture) {
    TOVEncodedThumbnail encoded;
    const int width = picture.Width(), height = picture.Height();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return encoded;
    TOVBitmap colourHolder, alphaHolder;
    const TOVBitmap* colour = As24Bit(picture, colourHolder);
    if (!colour) return encoded;
    const TOVBitmap* alpha = Alpha8(picture, alphaHolder);

    // Packed rows: the bitmap's rows are padded and need not be one block.
    const int channels = alpha ? 4 : 3;
    const size_t stride = size_t(width) * channels;
    std::vector<uint8_t> packed(stride * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = colour->ScanLine(y);
        uint8_t* target = packed.data() + stride * size_t(y);
        if (!alpha) {
            std::memcpy(target, source, stride);
            continue;
        }
        const uint8_t* a = alpha->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            target[4 * x] = source[3 * x];
            target[4 * x + 1] = source[3 * x + 1];
            target[4 * x + 2] = source[3 * x + 2];
            target[4 * x + 3] = a[x];
        }
    }
    // The fast end of libwebp's methods: thumbnails are written while the next ones are made, on
    // the same cores, and the slower methods save a few percent of a few kilobytes.
    WebPConfig config;
    if (!WebPConfigInit(&config)) return encoded;
    config.quality = kQuality;
    config.method = kMethod;
    WebPPicture webp;
    if (!WebPPictureInit(&webp)) return encoded;
    webp.width = width, webp.height = height;
    webp.use_argb = 0;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    webp.writer = WebPMemoryWrite;
    webp.custom_ptr = &writer;
    const bool imported = alpha ? WebPPictureImportBGRA(&webp, packed.data(), int(stride))
                                : WebPPictureImportBGR(&webp, packed.data(), int(stride));
    const bool written = imported && WebPEncode(&config, &webp);
    WebPPictureFree(&webp);
    TWebPBuffer owner(writer.mem);
    if (!written || writer.size == 0) return encoded;
    encoded.Bytes.assign(writer.mem, writer.mem + writer.size);
    encoded.HasAlpha = alpha != nullptr;
    return encoded;
}

std::unique_ptr<TOVBitmap> DecodeThumbnail(const uint8_t* data, size_t size, bool hasAlpha) {
    WebPDecoderConfig config;
    if (!data || size == 0 || !WebPInitDecoderConfig(&config)) return nullptr;
    if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) return nullptr;
    const int width = config.input.width, height = config.input.height;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    if (int64_t(width) * height > int64_t(size) * kPixelsPerByte) return nullptr;

    auto bitmap = std::make_unique<TOVBitmap>();
    bitmap->SetLocation(ovMemory);
    if (!bitmap->Allocate(width, height, ov24RGB)) return nullptr;
    // Without alpha straight into the bitmap's rows (a tenth of the time of a thumbnail's decode
    // goes to an output buffer and its copy otherwise); with alpha through packed BGRA rows.
    config.output.is_external_memory = 1;
    WebPRGBABuffer& out = config.output.u.RGBA;
    int64_t step = 0;
    uint8_t* block = hasAlpha ? nullptr : bitmap->RowBlock(step);
    const int channels = hasAlpha ? 4 : 3;
    std::vector<uint8_t> packed;
    if (block) {
        config.output.colorspace = MODE_BGR;
        out.stride = int(step < 0 ? -step : step);
        out.size = size_t(out.stride) * size_t(height);
        out.rgba = step > 0 ? block : block + step * (height - 1);
        config.options.flip = step < 0;  // bottom-up rows
    } else {
        config.output.colorspace = hasAlpha ? MODE_BGRA : MODE_BGR;
        packed.resize(size_t(width) * channels * size_t(height));
        out.rgba = packed.data();
        out.stride = width * channels;
        out.size = packed.size();
    }
    if (WebPDecode(data, size, &config) != VP8_STATUS_OK) return nullptr;
    if (block) return bitmap;

    std::unique_ptr<TOVBitmap> alpha;
    if (hasAlpha) {
        alpha = std::make_unique<TOVBitmap>();
        alpha->SetLocation(ovMemory);
        if (!alpha->Allocate(width, height, ov8g)) return nullptr;
    }
    const size_t stride = size_t(width) * channels;
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = packed.data() + stride * size_t(y);
        uint8_t* target = bitmap->ScanLine(y);
        if (!alpha) {
            std::memcpy(target, source, stride);
            continue;
        }
        uint8_t* a = alpha->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            target[3 * x] = source[4 * x];
            target[3 * x + 1] = source[4 * x + 1];
            target[3 * x + 2] = source[4 * x + 2];
            a[x] = source[4 * x + 3];
        }
    }
    if (alpha) bitmap->SetAlphaChannel(std::move(alpha));
    return bitmap;
}
