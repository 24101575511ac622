// Reader speed against the bare libraries on the same bytes, side by side in one run:
// a 12-megapixel JPEG for a 260 x 260 box (1/8) and at full size, a 4000 x 3000 RGBA PNG,
// and every frame of a 100-frame GIF animation composed in turn (giflib: DGifSlurp plus a
// plain composition). The files are made in memory once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <png.h>

#include "codecs/builtin_codecs.h"
#include "codecs/gif_composer.h"
#include "core/stream.h"
#include "image/file_types.h"
#include "image/ovanta_io.h"
#include "photo_images.h"

namespace {

// The same 12 megapixels as the camera picture benchmarks.
constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000;
constexpr int kGifWidth = 400, kGifHeight = 300, kGifFrames = 100;

// Encoded on first use and shared by all four JPEG benchmarks.
const TBytes& PhotoJpeg() {
    static const TBytes bytes = MakePhotoJpeg(kPhotoWidth, kPhotoHeight);
    return bytes;
}

// The libpng write callback appends each chunk to the TBytes passed in as the io pointer, so the
// PNG is built in memory.
void AppendToVector(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<TBytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Rows are written one at a time, 4 bytes per pixel, without interlacing, from seed 11.
const TBytes& PhotoPng() {
    static const TBytes bytes = [] {
        TBytes result;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &result, AppendToVector, nullptr);
        png_set_IHDR(png, info, kPhotoWidth, kPhotoHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<uint8_t> row(size_t(kPhotoWidth) * 4);
        uint32_t seed = 11;
        for (int y = 0; y < kPhotoHeight; ++y) {
            PhotoRow(y, row.data(), kPhotoWidth, 4, seed);
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
        // Frees both libpng structs. The result already holds the whole file.
        png_destroy_write_struct(&png, &info);
        return result;
    }();
    return bytes;
}

// The giflib output callback. Returning length reports that every byte was taken.
int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<TBytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A ball of 120 x 90 moving over a patterned screen; every fifth frame clears its place
// (disposal 2), the others keep it; index 0 is transparent inside the ball's box.
const TBytes& Animation() {
    // Frame 0 covers the whole 400 x 300 screen with no transparency. Every later frame is a 120 x
    // 90 box.
    static const TBytes bytes = [] {
        TBytes result;
        int error = 0;
        GifFileType* gif = EGifOpen(&result, WriteToVector, &error);
        ColorMapObject* map = GifMakeMapObject(256, nullptr);
        // Each colour is derived from its index. The uint8_t casts wrap: i = 40 gives a third
        // component of 280 mod 256 = 24.
        for (int i = 0; i < 256; ++i) map->Colors[i] = GifColorType{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
        EGifPutScreenDesc(gif, kGifWidth, kGifHeight, 8, 0, map);
        std::vector<GifPixelType> line(kGifWidth);
        for (int frame = 0; frame < kGifFrames; ++frame) {
            const bool first = frame == 0;
            const int w = first ? kGifWidth : 120, h = first ? kGifHeight : 90;
            // Positions wrap inside the screen. For frame 50: left = 350 mod 280 = 70 and top =
            // 250 mod 210 = 40, so the box never crosses the right or bottom edge.
            const int left = first ? 0 : (frame * 7) % (kGifWidth - w), top = first ? 0 : (frame * 5) % (kGifHeight - h);
            // Fields in order: disposal, user input flag, delay, transparent index. Background
            // disposal falls on frames 0, 5, 10 and so on.
            GraphicsControlBlock gcb{frame % 5 == 0 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT, false, 4, first ? NO_TRANSPARENT_COLOR : 0};
            GifByteType extension[4];
            EGifGCBToExtension(&gcb, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
            EGifPutImageDesc(gif, left, top, w, h, false, nullptr);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int dx = x - w / 2, dy = y - h / 2;
                    // Ellipse test 9dx² + 16dy² < 2w². With w = 120 the limit is 28800, so along
                    // the centre row |dx| < 56.6 and along the centre column |dy| < 42.4: about
                    // the 120 x 90 box.
                    const bool inside = first || dx * dx * 9 + dy * dy * 16 < w * w * 2;
                    // Pixels inside take values 1 to 255 and are never 0, so index 0 marks only
                    // the transparent area outside the ball.
                    line[size_t(x)] = inside ? GifPixelType(1 + (x / 6 + y / 4 + frame) % 255) : 0;
                }
                EGifPutLine(gif, line.data(), w);
            }
        }
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        return result;
    }();
    return bytes;
}

// Registers the built-in formats when constructed, then loads each time from a view of the given
// bytes with the file type stated.
struct TOvantaLoad {
    TOvantaIO Io;
    TOvantaLoad() { RegisterBuiltInFileFormats(); }
    bool Load(const TBytes& bytes, TFileType type) {
        TOVMemoryViewStream stream(bytes.data(), int64_t(bytes.size()));
        return Io.LoadFromStream(stream, type);
    }
};

// The label reports the final bitmap size and the JPEG scale that was applied.
void Label(benchmark::State& state, TOvantaLoad& load) {
    state.SetLabel(std::to_string(load.Io.Bitmap()->Width()) + "x" + std::to_string(load.Io.Bitmap()->Height()) +
                   " scale 1/" + std::to_string(load.Io.Params().JPEG_AppliedScale));
}

void BM_JpegFit260_OvantaIO(benchmark::State& state) {
    const TBytes& jpeg = PhotoJpeg();
    TOvantaLoad load;
    for (auto _ : state) {
        load.Io.Params().SetDesiredSize(260, 260, false);
        if (!load.Load(jpeg, ftJPEG)) state.SkipWithError("load failed");
    }
    Label(state, load);
}

// The lambda returns the same denominator whatever the image size. The pixels vector is reused
// from pass to pass.
void BareJpeg(benchmark::State& state, int denominator) {
    const TBytes& jpeg = PhotoJpeg();
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        const TDecodedSize size = DecodeJpegBare(jpeg, [&](int, int) { return denominator; }, pixels);
        state.SetLabel(std::to_string(size.Width) + "x" + std::to_string(size.Height));
        benchmark::DoNotOptimize(pixels.data());
    }
}

// A denominator of 8 turns 4000 x 3000 into 500 x 375.
void BM_JpegEighth_BareLibjpeg(benchmark::State& state) { BareJpeg(state, 8); }

void BM_JpegFullSize_OvantaIO(benchmark::State& state) {
    const TBytes& jpeg = PhotoJpeg();
    TOvantaLoad load;
    for (auto _ : state)
        if (!load.Load(jpeg, ftJPEG)) state.SkipWithError("load failed");
    Label(state, load);
}

void BM_JpegFullSize_BareLibjpeg(benchmark::State& state) { BareJpeg(state, 1); }

void BM_Png4000x3000Rgba_OvantaIO(benchmark::State& state) {
    const TBytes& png = PhotoPng();
    TOvantaLoad load;
    for (auto _ : state)
        if (!load.Load(png, ftPNG)) state.SkipWithError("load failed");
    state.SetLabel(std::to_string(png.size() / 1024) + " KiB");
}

// A read cursor over in-memory bytes, shared by the PNG and GIF readers.
struct TMemoryReader {
    const TBytes* Bytes;
    size_t At = 0;
};

// Copies the next length bytes. Reading past the end calls png_error.
void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
    auto* r = static_cast<TMemoryReader*>(png_get_io_ptr(png));
    if (r->At + length > r->Bytes->size()) png_error(png, "short");
    std::memcpy(data, r->Bytes->data() + r->At, length);
    r->At += length;
}

void BM_Png4000x3000Rgba_BareLibpng(benchmark::State& state) {
    const TBytes& png = PhotoPng();
    // Sized once for the full RGBA image; each row is read straight into its place.
    std::vector<uint8_t> pixels(size_t(kPhotoWidth) * kPhotoHeight * 4);
    for (auto _ : state) {
        TMemoryReader reader{&png};
        png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        png_set_read_fn(p, &reader, ReadFromMemory);
        png_read_info(p, info);
        for (int y = 0; y < kPhotoHeight; ++y) png_read_row(p, &pixels[size_t(y) * kPhotoWidth * 4], nullptr);
        png_read_end(p, nullptr);
        png_destroy_read_struct(&p, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// Each pass gets a new cache, so no frame carries over from the previous pass, while the 100 loads
// within a pass share it.
void BM_Gif100Frames_OvantaIO(benchmark::State& state) {
    const TBytes& gif = Animation();
    TOvantaLoad load;
    for (auto _ : state) {
        load.Io.Params().GIF_FrameCache = std::make_shared<TOVGifFrameCache>();
        for (int i = 0; i < kGifFrames; ++i) {
            load.Io.Params().ImageIndex = i;
            if (!load.Load(gif, ftGIF)) state.SkipWithError("load failed");
        }
    }
    // The frame count comes from the last load.
    state.SetLabel(std::to_string(gif.size() / 1024) + " KiB, " + std::to_string(load.Io.Params().ImageCount) + " frames");
}

// Copies up to length bytes, fewer at the end of the data, and returns how many were copied.
int ReadFromGifBytes(GifFileType* gif, GifByteType* data, int length) {
    auto* r = static_cast<TMemoryReader*>(gif->UserData);
    const size_t n = std::min(size_t(length), r->Bytes->size() - r->At);
    std::memcpy(data, r->Bytes->data() + r->At, n);
    r->At += n;
    return int(n);
}

// Every frame drawn in turn onto a blue, green, red canvas, with the two disposal methods used.
void BM_Gif100Frames_GiflibSlurpAndCompose(benchmark::State& state) {
    const TBytes& bytes = Animation();
    std::vector<uint8_t> canvas(size_t(kGifWidth) * kGifHeight * 3), shown;
    for (auto _ : state) {
        TMemoryReader reader{&bytes};
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, ReadFromGifBytes, &error);
        DGifSlurp(gif);
        // Cleared on every pass, so each pass composes from black.
        std::fill(canvas.begin(), canvas.end(), 0);
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            GraphicsControlBlock gcb{};
            DGifSavedExtensionToGCB(gif, i, &gcb);
            // Uses the frame's own colour map if it has one, otherwise the global map.
            const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
            const GifImageDesc& d = image.ImageDesc;
            for (int y = 0; y < d.Height && d.Top + y < kGifHeight; ++y)
                for (int x = 0; x < d.Width && d.Left + x < kGifWidth; ++x) {
                    const GifPixelType index = image.RasterBits[size_t(y) * d.Width + x];
                    // A transparent pixel is skipped, leaving the earlier frame's pixel.
                    // NO_TRANSPARENT_COLOR is -1, which no index matches.
                    if (index == gcb.TransparentColor) continue;
                    const GifColorType& c = map->Colors[index];
                    uint8_t* p = &canvas[(size_t(d.Top + y) * kGifWidth + d.Left + x) * 3];
                    p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red;
                }
            // The copy is taken before disposal, so the delivered frame includes this frame's
            // pixels.
            shown = canvas;  // the frame as delivered
            benchmark::DoNotOptimize(shown.data());
            // Background disposal zeroes the box after the frame has been shown. Each row is
            // clipped to the screen width.
            if (gcb.DisposalMode == DISPOSE_BACKGROUND)
                for (int y = 0; y < d.Height && d.Top + y < kGifHeight; ++y)
                    std::memset(&canvas[(size_t(d.Top + y) * kGifWidth + d.Left) * 3], 0,
                                size_t(std::min(d.Width, kGifWidth - d.Left)) * 3);
        }
        DGifCloseFile(gif, &error);
    }
}

}  // namespace

// Wall time is measured, so the costs of threads and memory are counted in full.
BENCHMARK(BM_JpegFit260_OvantaIO)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegEighth_BareLibjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegFullSize_OvantaIO)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegFullSize_BareLibjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Png4000x3000Rgba_OvantaIO)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Png4000x3000Rgba_BareLibpng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gif100Frames_OvantaIO)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gif100Frames_GiflibSlurpAndCompose)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
