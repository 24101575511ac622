// The TIFF, WebP, HEIC and AVIF readers against their bare libraries on the same bytes, side by
// side in one run: 12-megapixel (4000 x 3000) photo-like pictures made in memory once (WebP lossy,
// with and without alpha; TIFF 8-bit RGB, LZW with predictor; HEIC and AVIF with a 320-pixel
// thumbnail), each decoded whole through the loading front end and through the library alone into
// a buffer of the same layout. Then HEIC thumbnails for a 256-pixel box through the thumbnail
// engine, from the embedded thumbnail and from a full decode.
#include <benchmark/benchmark.h>

#include <libheif/heif.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "core/stream.h"
#include "image/file_types.h"
#include "image/ovanta_io.h"
#include "photo_images.h"
#include "thumbnails/thumbnail_maker.h"

namespace {

// 4000 x 3000 is 12,000,000 pixels, which is 36,000,000 bytes at 3 bytes a pixel.
constexpr int kWidth = 4000, kHeight = 3000;

// Seed 11 carries on from row to row, and every format is encoded from these same pixels.
std::vector<uint8_t> Photo(int channels) {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * channels);
    uint32_t seed = 11;
    for (int y = 0; y < kHeight; ++y) PhotoRow(y, &pixels[size_t(y) * kWidth * channels], kWidth, channels, seed);
    return pixels;
}

// Both statics are encoded once, on the first call whichever flag it passes. The benchmarks call
// this before their timed loops, so encoding is never measured.
const TBytes& Webp(bool alpha) {
    static const TBytes opaque = [] {
        const std::vector<uint8_t> rgb = Photo(3);
        uint8_t* out = nullptr;
        // Lossy quality 80 with a stride of kWidth * 3. The library's buffer is copied out and
        // then freed with WebPFree.
        const size_t size = WebPEncodeRGB(rgb.data(), kWidth, kHeight, kWidth * 3, 80, &out);
        TBytes bytes(out, out + size);
        WebPFree(out);
        return bytes;
    }();
    static const TBytes translucent = [] {
        const std::vector<uint8_t> rgba = Photo(4);
        uint8_t* out = nullptr;
        const size_t size = WebPEncodeRGBA(rgba.data(), kWidth, kHeight, kWidth * 4, 80, &out);
        TBytes bytes(out, out + size);
        WebPFree(out);
        return bytes;
    }();
    return alpha ? translucent : opaque;
}

// Returns no bytes when the file can't be opened.
TBytes ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

// libtiff writes to a path here, so the picture goes to a temporary file made by mkstemp, is read
// back whole, and is then unlinked. It throws when no temporary file can be made.
const TBytes& Tiff() {
    static const TBytes bytes = [] {
        char path[] = "/tmp/quorvix-bench-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) throw std::runtime_error("no temporary file");
        close(fd);
        TIFF* tif = TIFFOpen(path, "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // Predictor 2 is TIFF's horizontal differencing, applied before LZW.
        TIFFSetField(tif, TIFFTAG_PREDICTOR, 2);
        // Passing 0 lets libtiff choose the rows per strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        const std::vector<uint8_t> rgb = Photo(3);
        for (int y = 0; y < kHeight; ++y)
            TIFFWriteScanline(tif, const_cast<uint8_t*>(&rgb[size_t(y) * kWidth * 3]), uint32_t(y), 0);
        TIFFClose(tif);
        TBytes file = ReadWhole(path);
        unlink(path);
        return file;
    }();
    return bytes;
}

// The writer callback for heif_context_write: it appends each chunk to the TBytes passed as
// userdata and always reports success.
heif_error AppendBytes(heif_context*, const void* data, size_t size, void* target) {
    auto* bytes = static_cast<TBytes*>(target);
    bytes->insert(bytes->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A 12-megapixel HEIF of the kind's codec (HEVC for HEIC, AV1 for AVIF), with a 320-pixel
// thumbnail as phones write them.
TBytes EncodeHeif(heif_compression_format format) {
    heif_init(nullptr);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, format, &encoder);
    heif_encoder_set_lossy_quality(encoder, 80);
    if (format == heif_compression_AV1) heif_encoder_set_parameter_integer(encoder, "speed", 8);  // aom's default takes minutes
    heif_image* image = nullptr;
    heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    // An 8-bit interleaved RGB plane. Its stride can exceed kWidth * 3, so each row is copied
    // separately at that stride.
    heif_image_add_plane(image, heif_channel_interleaved, kWidth, kHeight, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const std::vector<uint8_t> rgb = Photo(3);
    for (int y = 0; y < kHeight; ++y) std::memcpy(plane + size_t(y) * stride, &rgb[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
    heif_image_handle* handle = nullptr;
    heif_context_encode_image(context, image, encoder, nullptr, &handle);
    heif_image_handle* thumbnail = nullptr;
    // The thumbnail is encoded from the same image, bounded to 320 pixels and tied to the primary
    // handle.
    heif_context_encode_thumbnail(context, image, handle, encoder, nullptr, 320, &thumbnail);
    heif_image_handle_release(thumbnail);
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    TBytes result;
    // Writer API version 1.
    heif_writer writer{1, AppendBytes};
    heif_context_write(context, &writer, &result);
    heif_context_free(context);
    return result;
}

// Encoded once, on first use.
const TBytes& Heic() {
    static const TBytes bytes = EncodeHeif(heif_compression_HEVC);
    return bytes;
}

const TBytes& Avif() {
    static const TBytes bytes = EncodeHeif(heif_compression_AV1);
    return bytes;
}

// Registers the built-in formats on construction. Each timed round loads from a new memory stream
// over the same bytes, so every load starts at offset 0. A failed load skips the benchmark with
// the loader's error text.
struct TOvantaLoad {
    TOvantaIO Io;
    TOvantaLoad() { RegisterBuiltInFileFormats(); }
    void Run(benchmark::State& state, const TBytes& bytes, TFileType type) {
        for (auto _ : state) {
            TOVMemoryViewStream stream(bytes.data(), int64_t(bytes.size()));
            if (!Io.LoadFromStream(stream, type)) state.SkipWithError(Io.LastError().c_str());
        }
        // Labelled after the loop from the last loaded bitmap and the input size in whole KiB,
        // such as "4000x3000, 1234 KiB".
        state.SetLabel(std::to_string(Io.Bitmap()->Width()) + "x" + std::to_string(Io.Bitmap()->Height()) + ", " +
                       std::to_string(bytes.size() / 1024) + " KiB");
    }
};

void BM_Webp12MP_OvantaIO(benchmark::State& state) { TOvantaLoad().Run(state, Webp(false), ftWEBP); }
// The output buffer is allocated once, outside the loop, and reused by every decode.
void BM_Webp12MP_BareLibwebp(benchmark::State& state) {
    const TBytes& webp = Webp(false);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
    for (auto _ : state)
        if (!WebPDecodeBGRInto(webp.data(), webp.size(), pixels.data(), pixels.size(), kWidth * 3))
            state.SkipWithError("decode failed");
}

void BM_WebpAlpha12MP_OvantaIO(benchmark::State& state) { TOvantaLoad().Run(state, Webp(true), ftWEBP); }
// Four bytes a pixel, for the alpha channel.
void BM_WebpAlpha12MP_BareLibwebp(benchmark::State& state) {
    const TBytes& webp = Webp(true);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (auto _ : state)
        if (!WebPDecodeBGRAInto(webp.data(), webp.size(), pixels.data(), pixels.size(), kWidth * 4))
            state.SkipWithError("decode failed");
}
// As dwebp does: the library allocates a new picture for every decode (so does our front end).
void BM_WebpAlpha12MP_BareLibwebpNewBuffer(benchmark::State& state) {
    const TBytes& webp = Webp(true);
    for (auto _ : state) {
        int width = 0, height = 0;
        uint8_t* pixels = WebPDecodeBGRA(webp.data(), webp.size(), &width, &height);
        if (!pixels) state.SkipWithError("decode failed");
        // Keeps the decoded result from being optimised away before it is freed.
        benchmark::DoNotOptimize(pixels);
        WebPFree(pixels);
    }
}

void BM_TiffLzw12MP_OvantaIO(benchmark::State& state) { TOvantaLoad().Run(state, Tiff(), ftTIFF); }

// libtiff over the bytes in memory (mapped, as TIFFOpen maps a file), every strip decoded into
// one buffer of red, green, blue rows.
struct TMemoryTiff {
    // The bytes that libtiff reads; At is the read position, moved by MemoryRead and MemorySeek.
    const TBytes* Bytes;
    toff_t At = 0;
};
// Copies up to size bytes from At and returns fewer near the end. With 100 bytes, At at 90 and 20
// asked, it copies 10 and moves At to 100. At or past the end it returns 0.
tmsize_t MemoryRead(thandle_t h, void* buffer, tmsize_t size) {
    auto* m = static_cast<TMemoryTiff*>(h);
    const tmsize_t n = std::min<tmsize_t>(size, tmsize_t(m->Bytes->size() - std::min<size_t>(m->At, m->Bytes->size())));
    if (n > 0) std::memcpy(buffer, m->Bytes->data() + m->At, size_t(n));
    m->At += toff_t(std::max<tmsize_t>(n, 0));
    return n;
}
// The file is opened for reading only, so writes report 0 bytes.
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) { return 0; }
// SEEK_SET is absolute, SEEK_CUR is relative, and any other whence counts from the end. The result
// is not clamped, and reads from past the end return 0 bytes.
toff_t MemorySeek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<TMemoryTiff*>(h);
    m->At = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->At + offset : m->Bytes->size() + offset;
    return m->At;
}
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t h) { return static_cast<TMemoryTiff*>(h)->Bytes->size(); }
// Hands libtiff the buffer itself and returns 1, so strips are read from memory without copying.
int MemoryMap(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<TMemoryTiff*>(h);
    *base = const_cast<uint8_t*>(m->Bytes->data());
    *size = m->Bytes->size();
    return 1;
}
// Nothing was allocated by MemoryMap, so there is nothing to release.
void MemoryUnmap(thandle_t, void*, toff_t) {}

// newBuffer chooses between one buffer kept for every round and a new one each round.
void BareLibtiff(benchmark::State& state, bool newBuffer) {
    const TBytes& bytes = Tiff();
    const size_t size = size_t(kWidth) * kHeight * 3;
    auto kept = std::make_unique<uint8_t[]>(size);
    for (auto _ : state) {
        // Not zeroed: libtiff writes every byte, as into a picture just allocated.
        std::unique_ptr<uint8_t[]> fresh = newBuffer ? std::make_unique_for_overwrite<uint8_t[]>(size) : nullptr;
        uint8_t* pixels = newBuffer ? fresh.get() : kept.get();
        TMemoryTiff memory{&bytes};
        TIFF* tif = TIFFClientOpen("bench", "r", &memory, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                                   MemoryMap, MemoryUnmap);
        // TIFFStripSize is a full strip's size. Each read is capped at the bytes left in the
        // buffer, so the strips fill it end to end.
        const tmsize_t stripSize = TIFFStripSize(tif);
        tmsize_t at = 0;
        for (tstrip_t s = 0, n = TIFFNumberOfStrips(tif); s < n; ++s) {
            const tmsize_t got = TIFFReadEncodedStrip(tif, s, pixels + at, std::min<tmsize_t>(stripSize, tmsize_t(size) - at));
            if (got < 0) state.SkipWithError("strip failed");
            at += got;
        }
        TIFFClose(tif);
        benchmark::DoNotOptimize(pixels);
    }
}

void BM_TiffLzw12MP_BareLibtiff(benchmark::State& state) { BareLibtiff(state, false); }
// A new picture for every page read, as a viewer (and our front end) makes.
void BM_TiffLzw12MP_BareLibtiffNewBuffer(benchmark::State& state) { BareLibtiff(state, true); }

void BM_Heic12MP_OvantaIO(benchmark::State& state) { TOvantaLoad().Run(state, Heic(), ftHEIF); }
// Each round allocates a context, reads the bytes without copying, decodes the primary image to
// interleaved RGB, and releases everything. libheif picks HEVC or AV1 from the content, so HEIC
// and AVIF share this loop.
void BareLibheif(benchmark::State& state, const TBytes& heic) {
    for (auto _ : state) {
        heif_context* context = heif_context_alloc();
        heif_context_read_from_memory_without_copy(context, heic.data(), heic.size(), nullptr);
        heif_image_handle* handle = nullptr;
        heif_context_get_primary_image_handle(context, &handle);
        heif_image* image = nullptr;
        // A nonzero error code means the decode failed.
        if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
}

void BM_Heic12MP_BareLibheif(benchmark::State& state) { BareLibheif(state, Heic()); }
void BM_Avif12MP_OvantaIO(benchmark::State& state) { TOvantaLoad().Run(state, Avif(), ftAVIF); }
void BM_Avif12MP_BareLibheif(benchmark::State& state) { BareLibheif(state, Avif()); }

// The same 256 x 256 box either way. Only AllowEmbedded changes, so the two benchmarks differ in
// whether the stored 320-pixel thumbnail may be used.
void HeicThumbnail(benchmark::State& state, bool embedded) {
    RegisterBuiltInFileFormats();
    const TBytes& heic = Heic();
    TOVThumbnailMaker maker;
    TOVThumbRequest request;
    request.BoxWidth = request.BoxHeight = 256;
    request.AllowEmbedded = embedded;
    for (auto _ : state) {
        // A new stream over the same bytes each round, starting at offset 0.
        TOVMemoryViewStream stream(heic.data(), int64_t(heic.size()));
        const TOVThumbResult result = maker.FromMemory(request, stream, "photo.heic");
        if (!result.Bitmap) state.SkipWithError("no thumbnail");
        else state.SetLabel(std::to_string(result.Bitmap->Width()) + "x" + std::to_string(result.Bitmap->Height()));
    }
}
void BM_HeicThumb256_EmbeddedThumbnail(benchmark::State& state) { HeicThumbnail(state, true); }
void BM_HeicThumb256_FullDecode(benchmark::State& state) { HeicThumbnail(state, false); }

}  // namespace

// Reported in milliseconds of wall-clock time rather than CPU time, so work on other threads
// counts too.
BENCHMARK(BM_Webp12MP_OvantaIO)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Webp12MP_BareLibwebp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebpAlpha12MP_OvantaIO)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebpAlpha12MP_BareLibwebp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebpAlpha12MP_BareLibwebpNewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffLzw12MP_OvantaIO)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffLzw12MP_BareLibtiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffLzw12MP_BareLibtiffNewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Heic12MP_OvantaIO)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Heic12MP_BareLibheif)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Avif12MP_OvantaIO)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Avif12MP_BareLibheif)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeicThumb256_EmbeddedThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeicThumb256_FullDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
