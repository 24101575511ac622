/*
 * Builds test pictures, and files made from them with each format's own library: RGBA pictures
 * from a per-pixel function, WebP stills and animations, TIFF pages, HEIF and AVIF with optional
 * thumbnail, EXIF and extra images, JPEG XL stills and animations, and DNG-style raw files written
 * with libtiff. Matching bare decoders read files back through the same libraries so the loader
 * can be compared with them, and LargestDifference measures a loaded bitmap against a picture.
 * libtiff is used by path here, so TIFF writing and reading go through a temporary file removed
 * when its holder is destroyed. Encoders throw std::runtime_error on failure; the WebP and TIFF
 * decoders return an empty picture instead, the HEIF one throws.
 */
#include "picture_test_files.h"

#include <libheif/heif.h>
#include <jxl/encode.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "image/ov_bitmap.h"

// The callback gets each pixel once, row by row, as a pointer to its 4 RGBA bytes at (y * width +
// x) * 4; sizes are multiplied as size_t so large pictures do not overflow int.
TRgbaPicture MakePicture(int width, int height, const TPixelFn& pixel) {
    TRgbaPicture p;
    p.Width = width, p.Height = height;
    p.Rgba.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixel(x, y, p.Rgba.data() + (size_t(y) * width + x) * 4);
    return p;
}

// Red rises across and green down, reaching 255 at the last column or row; max(1, n - 1) keeps a
// 1-pixel side from dividing by zero. Blue wraps modulo 256, each seed step shifting it by 120 (40
// x 3). Alpha is 0 on every fourth column of the top quarter and elsewhere runs from 128 to 255
// across: at width 30, column 29 gets 128 + 127 = 255.
TRgbaPicture Gradient(int width, int height, int seed) {
    return MakePicture(width, height, [=](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 255 / std::max(1, width - 1));
        p[1] = uint8_t(y * 255 / std::max(1, height - 1));
        p[2] = uint8_t((x + y + seed * 40) * 3);
        p[3] = (y < height / 4 && x % 4 == 0) ? 0 : uint8_t(128 + (x * 127) / std::max(1, width - 1));
    });
}

TRgbaPicture Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    return MakePicture(width, height, [=](int, int, uint8_t* p) { p[0] = r, p[1] = g, p[2] = b, p[3] = 255; });
}

// --- WebP ---

TBytes EncodeWebp(const TRgbaPicture& picture, bool lossless, bool withAlpha, float quality) {
    // libwebp allocates the output; the bytes are copied out and the buffer given back with
    // WebPFree. quality matters only to the lossy calls.
    uint8_t* out = nullptr;
    size_t size = 0;
    const int w = picture.Width, h = picture.Height;
    if (withAlpha) {
        size = lossless ? WebPEncodeLosslessRGBA(picture.Rgba.data(), w, h, w * 4, &out)
                        : WebPEncodeRGBA(picture.Rgba.data(), w, h, w * 4, quality, &out);
    } else {
        // Without alpha the first 3 bytes of each RGBA pixel are packed into an RGB buffer, so
        // alpha is dropped, not composited.
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (size_t i = 0, n = size_t(w) * h; i < n; ++i) std::memcpy(&rgb[i * 3], &picture.Rgba[i * 4], 3);
        size = lossless ? WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out)
                        : WebPEncodeRGB(rgb.data(), w, h, w * 3, quality, &out);
    }
    if (!size) throw std::runtime_error("WebP encoding failed");
    TBytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

TBytes EncodeWebpAnimation(const std::vector<TWebpFrame>& frames, int loopCount) {
    // The canvas takes the first frame's size; every frame is imported at that size with row
    // stride w * 4.
    const int w = frames.front().Picture.Width, h = frames.front().Picture.Height;
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    // 0, as Samples passes, is WebP's endless loop.
    options.anim_params.loop_count = loopCount;
    options.allow_mixed = 0;
    std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(WebPAnimEncoderNew(w, h, &options),
                                                                          WebPAnimEncoderDelete);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const TWebpFrame& frame : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = w, picture.height = h;
        WebPPictureImportRGBA(&picture, frame.Picture.Rgba.data(), w * 4);
        const bool ok = WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config);
        WebPPictureFree(&picture);
        if (!ok) throw std::runtime_error("WebP animation encoding failed");
        // Timestamps add up the durations: with durations 100 and 250, the frames start at 0 and
        // 100.
        timestamp += frame.DurationMs;
    }
    // The closing call with no picture gives the end time of the last frame, 350 in that example,
    // so its duration is kept too.
    WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder.get(), &data)) throw std::runtime_error("WebP animation assembly failed");
    TBytes bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}

TRgbaPicture DecodeWebpBare(const TBytes& webp) {
    TRgbaPicture p;
    uint8_t* rgba = WebPDecodeRGBA(webp.data(), webp.size(), &p.Width, &p.Height);
    if (!rgba) return {};
    p.Rgba.assign(rgba, rgba + size_t(p.Width) * p.Height * 4);
    WebPFree(rgba);
    return p;
}

// Gives the whole canvas after each frame has been composed onto it, not the frame's own
// rectangle, one picture per frame; undecodable data gives an empty list.
std::vector<TRgbaPicture> DecodeWebpAnimationBare(const TBytes& webp) {
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    const WebPData data{webp.data(), webp.size()};
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                         WebPAnimDecoderDelete);
    std::vector<TRgbaPicture> frames;
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return frames;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    while (WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
        TRgbaPicture p;
        p.Width = int(info.canvas_width), p.Height = int(info.canvas_height);
        p.Rgba.assign(canvas, canvas + size_t(p.Width) * p.Height * 4);
        frames.push_back(std::move(p));
    }
    return frames;
}

// --- TIFF ---

namespace {

// A file in the temporary folder that goes with the object.
struct TTempFile {
    std::string path;
    // mkstemp creates and opens a uniquely named file; the descriptor is closed at once because
    // libtiff and the streams open it again by path. The destructor removes it, also when an
    // exception leaves the caller.
    TTempFile() {
        char name[] = "/tmp/quorvix-tiff-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) throw std::runtime_error("no temporary file");
        close(fd);
        path = name;
    }
    ~TTempFile() { unlink(path.c_str()); }
    // Reads the file as it is on disk, so callers read only after libtiff has closed it.
    TBytes Read() const {
        std::ifstream in(path, std::ios::binary);
        return TBytes(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

// Takes the first 3 or 4 bytes of each pixel, interleaved; alpha is written as unassociated, and
// ExtraSample = -1 tells WriteTiff to write no extra-samples tag.
TTiffPage RgbPage(const TRgbaPicture& picture, bool withAlpha, uint16_t compression) {
    TTiffPage page;
    page.Width = picture.Width, page.Height = picture.Height;
    page.SamplesPerPixel = withAlpha ? 4 : 3;
    page.ExtraSample = withAlpha ? EXTRASAMPLE_UNASSALPHA : -1;
    page.Compression = compression;
    for (size_t i = 0, n = size_t(picture.Width) * picture.Height; i < n; ++i)
        page.Samples.insert(page.Samples.end(), &picture.Rgba[i * 4], &picture.Rgba[i * 4] + page.SamplesPerPixel);
    return page;
}

// Each page becomes one directory, written in order. Samples hold whole rows of rowBytes each;
// with separate planes all rows of one plane come before the next, so plane p starts at p *
// rowBytes * Height.
TBytes WriteTiff(const std::vector<TTiffPage>& pages) {
    TTempFile file;
    TIFF* tif = TIFFOpen(file.path.c_str(), "w");
    if (!tif) throw std::runtime_error("TIFFOpen failed");
    for (const TTiffPage& p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.Width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.Height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.BitsPerSample);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.SamplesPerPixel);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.Photometric);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, p.SampleFormat);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.Compression);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.Planar);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, p.Orientation);
        if (p.Predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(p.Predictor));
        if (p.ExtraSample >= 0) {
            const uint16_t extra = uint16_t(p.ExtraSample);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
        }
        if (!p.ColorMap.empty()) {
            const size_t n = p.ColorMap.size() / 3;
            TIFFSetField(tif, TIFFTAG_COLORMAP, p.ColorMap.data(), p.ColorMap.data() + n, p.ColorMap.data() + 2 * n);
        }
        // Several pages are each marked as a page and numbered: the second of two gets PAGENUMBER
        // (1, 2).
        if (pages.size() > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(&p - pages.data()), uint16_t(pages.size()));
        }
        const bool separate = p.Planar == PLANARCONFIG_SEPARATE;
        const int planes = separate ? p.SamplesPerPixel : 1;
        const int samplesInRow = separate ? 1 : p.SamplesPerPixel;
        // Bits are rounded up to whole bytes: 25 pixels of 3 8-bit samples take 75 bytes, 9
        // one-bit pixels take (9 + 7) / 8 = 2.
        const size_t rowBytes = (size_t(p.Width) * samplesInRow * p.BitsPerSample + 7) / 8;
        // Tiles are 16 x 16 and a tile row always holds 16 pixels; edge tiles are zero past the
        // picture, so a 25-wide page writes a second tile column of 9 pixels and 7 zeros.
        if (p.Tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
            const size_t tileRow = (size_t(16) * samplesInRow * p.BitsPerSample + 7) / 8;
            std::vector<uint8_t> tile(tileRow * 16);
            for (int plane = 0; plane < planes; ++plane)
                for (int ty = 0; ty < p.Height; ty += 16)
                    for (int tx = 0; tx < p.Width; tx += 16) {
                        std::fill(tile.begin(), tile.end(), 0);
                        // Whole bytes per pixel only (8 and 16 bits).
                        const size_t pixelBytes = size_t(samplesInRow) * p.BitsPerSample / 8;
                        for (int y = 0; y < 16 && ty + y < p.Height; ++y) {
                            const uint8_t* src = p.Samples.data() + size_t(plane) * rowBytes * p.Height +
                                                 size_t(ty + y) * rowBytes + size_t(tx) * pixelBytes;
                            const int n = std::min(16, p.Width - tx);
                            std::memcpy(tile.data() + size_t(y) * tileRow, src, size_t(n) * pixelBytes);
                        }
                        // The plane is passed as the tile's sample index.
                        TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(plane));
                    }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                         p.RowsPerStrip ? uint32_t(p.RowsPerStrip) : TIFFDefaultStripSize(tif, 0));
            std::vector<uint8_t> row(rowBytes);
            for (int plane = 0; plane < planes; ++plane)
                for (int y = 0; y < p.Height; ++y) {
                    std::memcpy(row.data(), p.Samples.data() + size_t(plane) * rowBytes * p.Height + size_t(y) * rowBytes,
                                rowBytes);
                    if (TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(plane)) < 0)
                        throw std::runtime_error("TIFFWriteScanline failed");
                }
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    // Read only after TIFFClose, when libtiff has written everything to the file.
    return file.Read();
}

TRgbaPicture DecodeTiffBare(const TBytes& tiff, int page) {
    TTempFile file;
    {
        // The inner scope closes the stream, so the bytes are on disk before libtiff opens the
        // file.
        std::ofstream out(file.path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(tiff.data()), std::streamsize(tiff.size()));
    }
    TIFF* tif = TIFFOpen(file.path.c_str(), "r");
    if (!tif) return {};
    TRgbaPicture p;
    // page counts directories from 0; a missing page, or a raster libtiff cannot read, leaves the
    // picture empty.
    if (TIFFSetDirectory(tif, tdir_t(page))) {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> raster(size_t(w) * h);
        // libtiff converts the layout it reads to packed RGBA words; top-left orientation gives
        // rows from the top down, and TIFFGetR/G/B/A unpack each word.
        if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            p.Width = int(w), p.Height = int(h);
            p.Rgba.resize(raster.size() * 4);
            for (size_t i = 0; i < raster.size(); ++i) {
                p.Rgba[i * 4] = uint8_t(TIFFGetR(raster[i]));
                p.Rgba[i * 4 + 1] = uint8_t(TIFFGetG(raster[i]));
                p.Rgba[i * 4 + 2] = uint8_t(TIFFGetB(raster[i]));
                p.Rgba[i * 4 + 3] = uint8_t(TIFFGetA(raster[i]));
            }
        }
    }
    TIFFClose(tif);
    return p;
}

// --- HEIF / AVIF ---

namespace {

heif_compression_format FormatOf(THeifKind kind) {
    return kind == THeifKind::Heic ? heif_compression_HEVC : heif_compression_AV1;
}

// Turns any libheif error into an exception carrying libheif's message.
void Check(const heif_error& error) {
    if (error.code != heif_error_Ok) throw std::runtime_error(error.message ? error.message : "libheif failed");
}

// Owns one libheif image filled from a picture as interleaved 8-bit RGB or RGBA; rows are written
// at libheif's stride, which may be wider than the pixels, and the image is released with the
// object.
struct THeifImage {
    heif_image* image = nullptr;
    THeifImage(const TRgbaPicture& picture, bool alpha) {
        Check(heif_image_create(picture.Width, picture.Height, heif_colorspace_RGB,
                                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image));
        Check(heif_image_add_plane(image, heif_channel_interleaved, picture.Width, picture.Height, 8));
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const int n = alpha ? 4 : 3;
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x) std::memcpy(plane + size_t(y) * stride + size_t(x) * n, picture.At(x, y), size_t(n));
    }
    ~THeifImage() { heif_image_release(image); }
};

// libheif's writer callback: target is the TBytes given to heif_context_write, and each chunk is
// appended to it.
heif_error AppendBytes(heif_context*, const void* data, size_t size, void* target) {
    auto* bytes = static_cast<TBytes*>(target);
    bytes->insert(bytes->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

}  // namespace

bool CanEncodeHeif(THeifKind kind) {
    // heif_init runs once, on the first call, through the static's initialisation.
    static const bool initialised = (heif_init(nullptr), true);
    (void)initialised;
    return heif_have_encoder_for_format(FormatOf(kind)) != 0;
}

TBytes EncodeHeif(const THeifRecipe& recipe) {
    // Called for its side effect only: it makes sure libheif is initialised.
    CanEncodeHeif(recipe.Kind);
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    Check(heif_context_get_encoder_for_format(context.get(), FormatOf(recipe.Kind), &rawEncoder));
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    Check(heif_encoder_set_lossy_quality(encoder.get(), recipe.Quality));
    if (recipe.Kind == THeifKind::Avif) heif_encoder_set_parameter(encoder.get(), "speed", "9");
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                      heif_encoding_options_free);
    options->save_alpha_channel = recipe.Alpha;
    options->image_orientation = heif_orientation(recipe.Orientation);
    THeifImage image(recipe.Picture, recipe.Alpha);
    heif_image_handle* handle = nullptr;
    // The primary image's handle stays open until the thumbnail and the EXIF block are attached to
    // it.
    Check(heif_context_encode_image(context.get(), image.image, encoder.get(), options.get(), &handle));
    if (!recipe.Thumbnail.Rgba.empty()) {
        THeifImage thumb(recipe.Thumbnail, recipe.Alpha);
        heif_image_handle* thumbHandle = nullptr;
        Check(heif_context_encode_thumbnail(context.get(), thumb.image, handle, encoder.get(), options.get(),
                                            recipe.ThumbnailSide, &thumbHandle));
        heif_image_handle_release(thumbHandle);
    }
    if (!recipe.Exif.empty())
        Check(heif_context_add_exif_metadata(context.get(), handle, recipe.Exif.data(), int(recipe.Exif.size())));
    heif_image_handle_release(handle);
    // Extra images are encoded as further images of the file, always without alpha.
    for (const TRgbaPicture& extra : recipe.Extra) {
        THeifImage more(extra, false);
        heif_image_handle* extraHandle = nullptr;
        Check(heif_context_encode_image(context.get(), more.image, encoder.get(), options.get(), &extraHandle));
        heif_image_handle_release(extraHandle);
    }
    TBytes bytes;
    heif_writer writer{1, AppendBytes};
    Check(heif_context_write(context.get(), &writer, &bytes));
    return bytes;
}

TRgbaPicture DecodeHeifBare(const TBytes& heif, bool alpha) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    // libheif reads straight from heif's buffer, which stays alive for the whole call.
    Check(heif_context_read_from_memory_without_copy(context.get(), heif.data(), heif.size(), nullptr));
    heif_image_handle* handle = nullptr;
    Check(heif_context_get_primary_image_handle(context.get(), &handle));
    heif_image* image = nullptr;
    const heif_error error = heif_decode_image(handle, &image, heif_colorspace_RGB,
                                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    // Released before the error check so the handle is not leaked when decoding fails.
    heif_image_handle_release(handle);
    Check(error);
    TRgbaPicture p;
    p.Width = heif_image_get_width(image, heif_channel_interleaved);
    p.Height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    p.Rgba.resize(size_t(p.Width) * p.Height * 4);
    const int n = alpha ? 4 : 3;
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x) {
            uint8_t* d = p.Rgba.data() + (size_t(y) * p.Width + x) * 4;
            std::memcpy(d, plane + size_t(y) * stride + size_t(x) * n, size_t(n));
            if (!alpha) d[3] = 255;
        }
    heif_image_release(image);
    return p;
}

TBytes ExifWithOrientation(int orientation) {
    return {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, first directory at 8
            1, 0,                          // one entry
            0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0,  // Orientation, SHORT, 1
            0, 0, 0, 0};
}

// Returns the largest per-channel difference, or -1 when size or pixel format (it must be 24-bit
// RGB) does not match. Bitmap rows hold B, G, R, hence index 2 - c. Alpha is compared only when
// the bitmap has an alpha channel; otherwise the picture's alpha is ignored and every pixel counts
// as opaque.
int LargestDifference(TOVBitmap& bitmap, const TRgbaPicture& picture, bool premultiplied) {
    if (bitmap.Width() != picture.Width || bitmap.Height() != picture.Height || bitmap.PixelFormat() != ov24RGB) return -1;
    const TOVBitmap* alpha = bitmap.ExistingAlphaChannel();
    int worst = 0;
    for (int y = 0; y < picture.Height; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        for (int x = 0; x < picture.Width; ++x) {
            const uint8_t* want = picture.At(x, y);
            const int alphaHere = a ? a[x] : 255;
            for (int c = 0; c < 3; ++c) {
                int got = row[x * 3 + 2 - c];
                // The bitmap's colour is multiplied by its alpha before comparing, so the picture
                // holds premultiplied values: 200 at alpha 128 becomes (200 * 128 + 127) / 255 =
                // 100.
                if (premultiplied) got = (got * alphaHere + 127) / 255;
                worst = std::max(worst, std::abs(got - want[c]));
            }
            if (a) worst = std::max(worst, std::abs(a[x] - want[3]));
        }
    }
    return worst;
}

TBytes EncodeJxl(const TJxlRecipe& recipe) {
    const std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> encoder(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
    // An empty frame list is reported the same way as an encoder that could not be made.
    if (!encoder || recipe.Frames.empty()) throw std::runtime_error("JxlEncoderCreate failed");
    const TRgbaPicture& first = recipe.Frames.front();
    const bool animated = recipe.Frames.size() > 1;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(first.Width), info.ysize = uint32_t(first.Height);
    info.bits_per_sample = 8, info.num_color_channels = 3;
    info.alpha_bits = recipe.Alpha ? 8 : 0, info.num_extra_channels = recipe.Alpha ? 1 : 0;
    // uses_original_profile is set for lossless frames, which libjxl requires; lossy frames are
    // encoded in XYB instead.
    info.uses_original_profile = recipe.Lossless;
    info.orientation = JxlOrientation(recipe.Orientation);
    if (animated) {
        info.have_animation = JXL_TRUE;
        // 1000 ticks per second make each frame's duration a number of milliseconds.
        info.animation.tps_numerator = 1000, info.animation.tps_denominator = 1;
        info.animation.num_loops = uint32_t(recipe.LoopCount);
    }
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS) throw std::runtime_error("JxlEncoderSetBasicInfo failed");
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    JxlEncoderSetColorEncoding(encoder.get(), &colour);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
    if (recipe.Lossless) JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    else JxlEncoderSetFrameDistance(settings, 1.0f);
    if (recipe.ProgressiveDc) JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_PROGRESSIVE_DC, 1);
    // 3 or 4 interleaved 8-bit channels in native byte order, rows without alignment padding.
    const JxlPixelFormat format{recipe.Alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (size_t i = 0; i < recipe.Frames.size(); ++i) {
        const TRgbaPicture& frame = recipe.Frames[i];
        std::vector<uint8_t> pixels;
        // Without alpha each RGBA pixel is cut to its first 3 bytes to match that format.
        for (size_t p = 0; p < frame.Rgba.size(); p += 4)
            pixels.insert(pixels.end(), frame.Rgba.begin() + long(p), frame.Rgba.begin() + long(p) + (recipe.Alpha ? 4 : 3));
        if (animated) {
            JxlFrameHeader header;
            JxlEncoderInitFrameHeader(&header);
            header.duration = i < recipe.DurationsMs.size() ? uint32_t(recipe.DurationsMs[i]) : 100u;
            JxlEncoderSetFrameHeader(settings, &header);
        }
        if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
            throw std::runtime_error("JxlEncoderAddImageFrame failed");
    }
    // Closing the input first lets the encoder finish the whole file in the loop below.
    JxlEncoderCloseInput(encoder.get());
    // The output starts at 64 KiB and doubles whenever libjxl needs more room; next is rebuilt
    // from the count already written, since resize may move the buffer. A 100000-byte file ends
    // after one doubling to 131072 and is trimmed to 100000.
    TBytes out(1 << 16);
    uint8_t* next = out.data();
    size_t available = out.size();
    for (;;) {
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &available);
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) throw std::runtime_error("JxlEncoderProcessOutput failed");
        const size_t used = size_t(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        available = out.size() - used;
    }
    out.resize(size_t(next - out.data()));
    return out;
}

TBytes WriteDng(const TDngRecipe& recipe) {
    TTempFile file;
    TIFF* tif = TIFFOpen(file.path.c_str(), "w");
    if (!tif) throw std::runtime_error("TIFFOpen failed");
    // A non-empty PreviewJpeg adds a second sub-directory holding it.
    const bool preview = !recipe.PreviewJpeg.empty();
    // IFD0: a tiny 8-bit thumbnail, the DNG tags, and the sub-IFDs that follow it.
    const uint8_t version[4] = {1, 4, 0, 0};
    // The SUBIFD tag is set with zero offsets; libtiff writes the next 1 or 2 directories as its
    // sub-directories and fills the offsets in.
    const uint16_t subIfds = preview ? 2 : 1;
    uint64_t offsets[2] = {0, 0};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 6u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(recipe.Orientation));
    TIFFSetField(tif, TIFFTAG_MAKE, recipe.Make.c_str());
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
    // With DngVersion false no DNG version tags are written, leaving an ordinary TIFF with
    // sub-directories.
    if (recipe.DngVersion) {
        TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
        TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
    }
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Quorvix Test Camera");
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_SUBIFD, subIfds, offsets);
    std::vector<uint8_t> thumb(8 * 3, 128);
    // IFD0's 8 x 6 thumbnail is a flat grey of 128 in every sample.
    for (int y = 0; y < 6; ++y) TIFFWriteScanline(tif, thumb.data(), uint32_t(y), 0);
    if (!TIFFWriteDirectory(tif)) throw std::runtime_error("IFD0 failed");

    // The raw image.
    const TRgbaPicture& scene = recipe.Raw;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(scene.Width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(scene.Height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(scene.Height));
    // With the white level at 65535, multiplying an 8-bit value by 257 fills the 16-bit range: 255
    // x 257 = 65535.
    const uint32_t white = 65535;  // libtiff takes the tag as LONG
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    const int samples = recipe.Cfa ? 1 : 3;
    if (recipe.Cfa) {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(32803));  // CFA
        const uint16_t repeat[2] = {2, 2};
        const uint8_t pattern[4] = {0, 1, 1, 2};  // red, green / green, blue
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    } else {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(34892));  // LinearRaw
    }
    std::vector<uint16_t> row(size_t(scene.Width) * samples);
    for (int y = 0; y < scene.Height; ++y) {
        for (int x = 0; x < scene.Width; ++x) {
            const uint8_t* p = scene.At(x, y);
            // A CFA pixel takes one channel by (y % 2) + (x % 2), matching the pattern above: row
            // 0 alternates red and green, row 1 green and blue; x = 1, y = 1 gives 2, blue.
            if (recipe.Cfa) row[size_t(x)] = uint16_t(p[(y % 2) + (x % 2)] * 257);
            else for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = uint16_t(p[c] * 257);
        }
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    if (!TIFFWriteDirectory(tif)) throw std::runtime_error("raw IFD failed");

    // The preview is JPEG-compressed YCbCr with one strip spanning its whole height.
    if (preview) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(recipe.PreviewWidth));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(recipe.PreviewHeight));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(recipe.PreviewHeight));
        // The whole JPEG as the one strip, as cameras write their previews.
        TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(recipe.PreviewJpeg.data()), tmsize_t(recipe.PreviewJpeg.size()));
        if (!TIFFWriteDirectory(tif)) throw std::runtime_error("preview IFD failed");
    }
    TIFFClose(tif);
    // Read after TIFFClose, when the sub-directory offsets are filled in and all data is written.
    return file.Read();
}
