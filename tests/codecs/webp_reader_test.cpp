// The WebP reader against libwebp's own decode: still pictures (lossy, lossless, alpha) decoded
// in place into either row order, animations frame by frame with delays and loop counts, the
// frame cache of a playing view, and damaged or oversized files that fail with a clear text.
#include "codecs/webp_reader.h"

#include <gtest/gtest.h>

#include <memory>

#include <webp/mux.h>

#include "codecs/picture_limits.h"
#include "picture_read_run.h"
#include "picture_test_files.h"

namespace {

// Frames of a small animation: a square moving over a striped, partly transparent canvas.
std::vector<TWebpFrame> MovingSquare(int count) {
    std::vector<TWebpFrame> frames;
    for (int f = 0; f < count; ++f) {
        TWebpFrame frame;
        frame.Picture = MakePicture(24, 16, [f](int x, int y, uint8_t* p) {
            const bool square = x >= f * 4 && x < f * 4 + 6 && y >= 4 && y < 10;
            p[0] = square ? 255 : uint8_t(x * 10);
            p[1] = square ? 0 : uint8_t(y * 15);
            p[2] = square ? 0 : 90;
            p[3] = square ? 255 : (x % 5 == 0 ? 0 : 200);
        });
        frame.DurationMs = 40 + 30 * f;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Pixels no encoder can squeeze: the data dominates the file.
TRgbaPicture Noise(int width, int height) {
    uint32_t seed = 12345;
    return MakePicture(width, height, [&](int, int, uint8_t* p) {
        for (int c = 0; c < 4; ++c) p[c] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        p[3] = 255;
    });
}

}  // namespace

TEST(WebpReader, StillPicturesMatchLibwebpInEitherRowOrder) {
    struct Case {
        const char* name;
        bool lossless, alpha;
        int width, height;
    };
    for (const Case& c : {Case{"lossy", false, false, 37, 23}, Case{"lossy with alpha", false, true, 40, 31},
                          Case{"lossless", true, false, 33, 17}, Case{"lossless with alpha", true, true, 19, 29}}) {
        const TBytes file = EncodeWebp(Gradient(c.width, c.height), c.lossless, c.alpha);
        const TRgbaPicture expected = DecodeWebpBare(file);
        for (TOVLocation location : {ovMemory, ovFile}) {
            SCOPED_TRACE(std::string(c.name) + (location == ovMemory ? " in memory" : " in a file"));
            TPictureRun run;
            run.Bitmap.SetLocation(location);
            ASSERT_TRUE(run.Read(WebpReadProc, file)) << run.Error;
            EXPECT_EQ(LargestDifference(run.Bitmap, expected), 0);
            EXPECT_EQ(run.Bitmap.ExistingAlphaChannel() != nullptr, c.alpha);
            EXPECT_EQ(run.Params.ImageCount, 1);
            EXPECT_EQ(run.Params.SourceWidth, c.width);
            EXPECT_EQ(run.Params.SamplesPerPixel, c.alpha ? 4 : 3);
            TOVMemoryViewStream stream(file.data(), int64_t(file.size()));
            EXPECT_EQ(CountWebpFrames(stream), 1);
        }
    }
}

TEST(WebpReader, AnimationFramesAreComposedAsLibwebpDoesWithTheirDelaysAndLoopCount) {
    for (int loops : {0, 3}) {
        SCOPED_TRACE(loops);
        const TBytes file = EncodeWebpAnimation(MovingSquare(4), loops);
        const std::vector<TRgbaPicture> expected = DecodeWebpAnimationBare(file);
        ASSERT_EQ(expected.size(), 4u);
        TOVMemoryViewStream stream(file.data(), int64_t(file.size()));
        EXPECT_EQ(CountWebpFrames(stream), 4);
        for (int frame : {2, 0, 3, 1}) {
            SCOPED_TRACE(frame);
            TPictureRun run;
            ASSERT_TRUE(run.Read(WebpReadProc, file, frame)) << run.Error;
            EXPECT_EQ(LargestDifference(run.Bitmap, expected[size_t(frame)]), 0);
            EXPECT_EQ(run.Params.ImageCount, 4);
            EXPECT_EQ(run.Params.WEBP_Delay, 40 + 30 * frame);
            EXPECT_EQ(run.Params.WEBP_LoopCount, loops);
        }
        TPictureRun beyond;
        EXPECT_FALSE(beyond.Read(WebpReadProc, file, 4));
        EXPECT_EQ(beyond.Error, "WebP: the animation has no frame 4");
    }
}

TEST(WebpReader, APlayingViewPaysOneFrameDecodeAStepAndAnEarlierFrameRewinds) {
    const TBytes file = EncodeWebpAnimation(MovingSquare(5), 0);
    const std::vector<TRgbaPicture> expected = DecodeWebpAnimationBare(file);
    auto cache = std::make_shared<TOVWebPFrameCache>();
    TPictureRun run;
    run.Params.WEBP_FrameCache = cache;
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(run.Read(WebpReadProc, file, frame)) << run.Error;
        EXPECT_EQ(cache->FramesDecoded(), frame + 1);
        EXPECT_EQ(LargestDifference(run.Bitmap, expected[size_t(frame)]), 0) << frame;
    }
    ASSERT_TRUE(run.Read(WebpReadProc, file, 4));  // the same frame again: nothing decoded
    EXPECT_EQ(cache->FramesDecoded(), 5);
    ASSERT_TRUE(run.Read(WebpReadProc, file, 1));  // back: frames 0 and 1 from the start
    EXPECT_EQ(cache->FramesDecoded(), 7);
    EXPECT_EQ(LargestDifference(run.Bitmap, expected[1]), 0);
    EXPECT_EQ(run.Params.WEBP_Delay, 70);

    // Another file through the same cache is read as itself, not from the cached decoder.
    std::vector<TWebpFrame> other = MovingSquare(3);
    for (TWebpFrame& f : other) f.Picture = Solid(24, 16, uint8_t(100 * (&f - other.data())), 0, 255);
    const TBytes otherFile = EncodeWebpAnimation(other, 2);
    ASSERT_TRUE(run.Read(WebpReadProc, otherFile, 2)) << run.Error;
    EXPECT_EQ(LargestDifference(run.Bitmap, DecodeWebpAnimationBare(otherFile)[2]), 0);
    EXPECT_EQ(run.Bitmap.ScanLine(3)[2], 200);
    EXPECT_EQ(run.Params.ImageCount, 3);
    EXPECT_EQ(run.Params.WEBP_LoopCount, 2);
}

TEST(WebpReader, TruncatedAndDamagedFilesFailWithAClearText) {
    const TBytes lossy = EncodeWebp(Gradient(64, 48), false, true);
    const TBytes lossless = EncodeWebp(Noise(64, 48), true, false);
    const TBytes animation = EncodeWebpAnimation(MovingSquare(4), 0);
    for (const TBytes* file : {&lossy, &lossless, &animation}) {
        // (The last byte may be the padding of an odd-sized chunk: four are cut at the end.)
        for (size_t cut : {size_t(0), size_t(4), size_t(12), size_t(20), size_t(30), file->size() / 2, file->size() - 4}) {
            SCOPED_TRACE(std::to_string(file->size()) + " cut at " + std::to_string(cut));
            const TBytes truncated(file->begin(), file->begin() + std::ptrdiff_t(cut));
            TPictureRun run;
            EXPECT_FALSE(run.Read(WebpReadProc, truncated));
            EXPECT_EQ(run.Error.rfind("WebP: ", 0), 0u) << run.Error;
        }
    }
    // A half file still shows its first rows: lossless data is decoded row by row.
    TPictureRun half;
    const TBytes first(lossless.begin(), lossless.begin() + std::ptrdiff_t(lossless.size() * 3 / 4));
    EXPECT_FALSE(half.Read(WebpReadProc, first));
    EXPECT_EQ(half.Error, "WebP: the file is truncated");
    ASSERT_EQ(half.Bitmap.Width(), 64);
    const TRgbaPicture expected = DecodeWebpBare(lossless);
    EXPECT_EQ(half.Bitmap.ScanLine(0)[2], expected.At(0, 0)[0]);
    EXPECT_EQ(half.Bitmap.ScanLine(1)[3 * 10 + 1], expected.At(10, 1)[1]);

    // Damaged data after an intact header.
    TBytes damaged = lossy;
    for (size_t i = 40; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
    TPictureRun broken;
    broken.Read(WebpReadProc, damaged);  // libwebp may or may not notice: it must simply come back
}

TEST(WebpReader, ADeclaredSizeTheFileCannotHoldIsRefused) {
    // A lossless header patched to 16383 x 16383: a quarter of a gigapixel in a few dozen bytes.
    TBytes file = EncodeWebp(Solid(8, 8, 1, 2, 3), true, false);
    ASSERT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8L");
    const uint32_t bits = 16382u | 16382u << 14;
    for (int i = 0; i < 4; ++i) file[21 + size_t(i)] = uint8_t(bits >> (8 * i));
    TPictureRun run;
    EXPECT_FALSE(run.Read(WebpReadProc, file));
    EXPECT_EQ(run.Error, "WebP: the declared size 16383 x 16383 is more than the file can hold");
    EXPECT_TRUE(run.Bitmap.IsEmpty());
}

// An animation's canvas need not be covered by its frames: one 16 x 16 frame on a canvas of 8000 x
// 8000, padded with an unknown chunk so that the file could "hold" the canvas, once cost 707 MB
// (30000 x 30000 in 230 KB: 9.7 GB). The canvas is bounded by the decode budget, and a picture over
// it fails as too large, before anything is allocated.
TEST(WebpReader, AnAnimationCanvasOverTheDecodeBudgetIsTooLargeWhateverTheFileSize) {
    TBytes file = EncodeWebpAnimation({{Solid(16, 16, 200, 10, 10), 100}, {Solid(16, 16, 10, 200, 10), 100}}, 0);
    ASSERT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8X");
    const auto canvas = [](TBytes bytes, uint32_t side) {
        for (int i = 0; i < 3; ++i) bytes[24 + size_t(i)] = bytes[27 + size_t(i)] = uint8_t((side - 1) >> (8 * i));
        const uint32_t padding = 16 * 1024;
        const char tag[] = "ZZZZ";
        bytes.insert(bytes.end(), tag, tag + 4);
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(padding >> (8 * i)));
        bytes.resize(bytes.size() + padding, 0);
        const uint32_t riff = uint32_t(bytes.size() - 8);
        for (int i = 0; i < 4; ++i) bytes[4 + size_t(i)] = uint8_t(riff >> (8 * i));
        return bytes;
    };
    SetDecodeBudgetBytes(int64_t(256) << 20);
    TPictureRun run;
    EXPECT_FALSE(run.Read(WebpReadProc, canvas(file, 8000)));
    EXPECT_EQ(run.Kind, TOVErrorKind::TooLarge);
    EXPECT_EQ(run.Error, "The picture is too large to show (8000 x 8000)");
    EXPECT_TRUE(run.Bitmap.IsEmpty());
    // Within the budget, the same padded file shows its frames on the canvas.
    ASSERT_TRUE(run.Read(WebpReadProc, canvas(file, 1000), 1)) << run.Error;
    EXPECT_EQ(run.Bitmap.Width(), 1000);
    const uint8_t* pixel = run.Bitmap.ScanLine(5) + 5 * 3;  // blue, green, red
    EXPECT_EQ(pixel[1], 200);
    EXPECT_EQ(pixel[2], 10);
    SetDecodeBudgetBytes(0);
}

// A phone's orientation in the file's EXIF chunk (with or without the "Exif" header some writers
// put first): the still is turned upright when the window asks, and only then.
TEST(WebpReader, TheExifOrientationTurnsTheStillWhenAsked) {
    // Red at the top left of a 6 x 4 gray picture.
    const TRgbaPicture picture = MakePicture(6, 4, [](int x, int y, uint8_t* p) {
        const bool red = x == 0 && y == 0;
        p[0] = red ? 255 : 128, p[1] = red ? 0 : 128, p[2] = red ? 0 : 128, p[3] = 255;
    });
    const TBytes bare = EncodeWebp(picture, true, false);
    const TBytes tiff = ExifWithOrientation(6);  // turned 90 degrees clockwise to be upright
    TBytes headed = {'E', 'x', 'i', 'f', 0, 0};
    headed.insert(headed.end(), tiff.begin(), tiff.end());
    for (const TBytes* exif : {&tiff, static_cast<const TBytes*>(&headed)}) {
        WebPData image{bare.data(), bare.size()}, chunk{exif->data(), exif->size()};
        WebPMux* mux = WebPMuxCreate(&image, 1);
        ASSERT_EQ(WebPMuxSetChunk(mux, "EXIF", &chunk, 1), WEBP_MUX_OK);
        WebPData assembled;
        ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
        const TBytes file(assembled.bytes, assembled.bytes + assembled.size);
        WebPDataClear(&assembled);
        WebPMuxDelete(mux);
        for (const bool adjust : {false, true}) {
            SCOPED_TRACE(std::string(exif == &headed ? "with the Exif header, " : "") + (adjust ? "turned" : "as stored"));
            TPictureRun run;
            run.Params.SetAdjustOrientation(adjust);
            ASSERT_TRUE(run.Read(WebpReadProc, file)) << run.Error;
            EXPECT_EQ(run.Bitmap.Width(), adjust ? 4 : 6);
            EXPECT_EQ(run.Params.Width(), adjust ? 4 : 6);
            EXPECT_EQ(run.Params.EXIF_Orientation, adjust ? 1 : 6);
            const uint8_t* top = run.Bitmap.ScanLine(0);
            const int redX = adjust ? 3 : 0;  // the top-left corner turns to the top right
            EXPECT_EQ(top[redX * 3 + 2], 255);
            EXPECT_EQ(top[redX * 3 + 1], 0);
        }
    }
}
