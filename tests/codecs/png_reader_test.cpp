// The PNG reader over PngSuite (compared with libpng's own decode made here) and over small
// files written chunk by chunk for the behaviours PngSuite does not show.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "codecs/png_reader.h"
#include "core/global_settings.h"
#include "core/stream.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"
#include "png_test_files.h"

namespace fs = std::filesystem;

namespace {

// Folder of the PngSuite files, under the test data directory that the build passes in as a macro.
const fs::path kSuite = fs::path(QUORVIX_TEST_DATA_DIR) / "pngsuite";

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector rather than an
// error.
TBytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

// PngSuite names its corrupt files with a leading 'x', so corrupt picks either those or all the
// others. The sort makes the order, and so the traces, the same on every run, since
// directory_iterator's order is unspecified.
std::vector<fs::path> SuiteFiles(bool corrupt) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kSuite)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".png" && (name[0] == 'x') == corrupt) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Holds one reader call's inputs and results. The constructor points Progress at this object's own
// Aborting flag and Failure, so the reader reports through them; the atomic member also makes the
// struct non-copyable, which keeps those pointers from dangling.
struct TPngRun {
    TOVBitmap Bitmap;
    TIOParams Params;
    std::atomic<bool> Aborting{false};
    TOVError Failure;
    // Failure is declared before this reference, so it is already constructed when the reference
    // binds to its Message.
    std::string& Error = Failure.Message;  // why the reader failed
    TProgressRec Progress;
    TPngRun() {
        Progress.AbortingFlag = &Aborting;
        Progress.Error = &Failure;
    }
    // Reads into Bitmap, or into target when one is given. Success or failure shows only
    // afterwards in Aborting, Error and Params.
    void Read(const TBytes& bytes, bool native = false, TOVBitmap* target = nullptr) {
        Params.NativePixelFormat = native;
        TOVMemoryViewStream stream(bytes.data(), int64_t(bytes.size()));
        ReadPng(stream, target ? *target : Bitmap, Params, false, Progress);
    }
};

// Meant only for 24-bit bitmaps: it returns the three stored bytes in order. The 16-bit RGB case
// below shows that this order is blue first.
TRGB PixelAt(TOVBitmap& bitmap, int x, int y) {
    const uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return TRGB{p[0], p[1], p[2]};
}

// Rows of 8-bit samples, each row preceded by filter byte 0.
TBytes Rows(int width, int height, int samples, uint8_t (*value)(int x, int y, int s)) {
    // Filter type 0 (None) leaves the samples as they are, so the result is height * (1 + width *
    // samples) bytes; for example, 4 x 3 RGB gives 3 * 13 = 39.
    TBytes rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s) rows.push_back(value(x, y, s));
    }
    return rows;
}

// For example, Ramp(3, 2, 2) = 48 + 10 + 120 = 178.
uint8_t Ramp(int x, int y, int s) { return uint8_t(x * 16 + y * 5 + s * 60); }
// Samples that do not compress, so that half of the file holds about half of the rows.
uint8_t Noise(int x, int y, int s) {
    // Deterministic, so a test can recompute any expected sample from its coordinates after the
    // decode.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(s) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return uint8_t(h >> 24);
}

// PNG stores chunk fields big-endian; for example, 2835 becomes 00 00 0B 13.
TBytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

TBytes Join(std::initializer_list<TBytes> parts) {
    TBytes all;
    for (const TBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The zero byte that ends a keyword in tEXt-style chunks.
const TBytes kZero = {0};

}  // namespace

// Each valid file must read without aborting, at libpng's size and pixels. Through mismatch the
// loops stop at the first differing pixel, so a broken file reports one failure rather than
// thousands.
TEST(PngSuite, EveryValidFileDecodesLikeLibpng) {
    const auto files = SuiteFiles(false);
    // Guards against a missing or empty suite folder, which would otherwise let the test pass
    // without checking anything.
    ASSERT_GT(files.size(), 100u);
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        const TBytes bytes = ReadAll(file);
        const TPngReference reference = DecodeWithLibpng(bytes);
        TPngRun run;
        run.Read(bytes);
        ASSERT_FALSE(run.Aborting) << run.Error;
        ASSERT_EQ(run.Bitmap.Width(), reference.Width);
        ASSERT_EQ(run.Bitmap.Height(), reference.Height);
        const bool hasAlpha = run.Bitmap.HasAlphaChannel();
        bool mismatch = false;
        for (int y = 0; y < reference.Height && !mismatch; ++y)
            for (int x = 0; x < reference.Width && !mismatch; ++x) {
                const uint8_t* r = reference.Pixel(x, y);
                if (run.Bitmap.PixelFormat() == ov1g) {
                    // 1-bit rows hold the leftmost pixel in the top bit, and a set bit is white;
                    // for example, x = 10 reads byte 1 with mask 0x20.
                    const bool white = run.Bitmap.ScanLine(y)[x >> 3] & (0x80 >> (x & 7));
                    mismatch = (white ? 255 : 0) != r[0];
                } else {
                    ASSERT_EQ(run.Bitmap.PixelFormat(), ov24RGB);
                    mismatch = !(PixelAt(run.Bitmap, x, y) == TRGB{r[0], r[1], r[2]});
                }
                // Without an alpha channel every pixel counts as opaque, matching libpng's 255.
                const uint8_t a = hasAlpha ? run.Bitmap.AlphaChannel()->ScanLine(y)[x] : 255;
                mismatch = mismatch || a != r[3];
                EXPECT_FALSE(mismatch) << "pixel " << x << "," << y;
            }
    }
}

// Reads with native formats and checks only files that stay 8-bit gray, 16-bit gray or palette;
// every other result format is skipped.
TEST(PngSuite, NativeFormatsKeepGraySamplesAndPaletteIndices) {
    for (const fs::path& file : SuiteFiles(false)) {
        const std::string name = file.filename().string();
        const TBytes bytes = ReadAll(file);
        TPngRun run;
        run.Read(bytes, true);
        ASSERT_FALSE(run.Aborting) << name;
        const TOVPixelFormat format = run.Bitmap.PixelFormat();
        if (format != ov8g && format != ov16g && format != ov8p) continue;
        SCOPED_TRACE(name);
        const TPngReference reference = DecodeWithLibpng(bytes);
        for (int y = 0; y < reference.Height; ++y)
            for (int x = 0; x < reference.Width; ++x) {
                const uint8_t* r = reference.Pixel(x, y);
                const uint8_t* row = run.Bitmap.ScanLine(y);
                if (format == ov8g) {
                    ASSERT_EQ(row[x], r[0]);
                }
                if (format == ov16g) {
                    // A 16-bit gray sample is stored low byte first, so byte 2x+1 is the high
                    // byte, which must equal the reference's 8-bit value.
                    ASSERT_EQ(row[2 * x + 1], r[0]);  // little-endian: high byte second
                }
                if (format == ov8p) {
                    // The stored index, looked up in the bitmap's palette, must give the reference
                    // colour; in this order TRGB lists blue first.
                    ASSERT_EQ(run.Bitmap.Palette()[row[x]], (TRGB{r[0], r[1], r[2]}));
                    const uint8_t a = run.Bitmap.HasAlphaChannel() ? run.Bitmap.AlphaChannel()->ScanLine(y)[x] : 255;
                    ASSERT_EQ(a, r[3]);
                }
            }
    }
}

// PngSuite pairs each interlaced basi file with a non-interlaced basn twin of the same picture.
TEST(PngSuite, InterlacedFilesEqualTheirTwins) {
    for (const fs::path& file : SuiteFiles(false)) {
        std::string name = file.filename().string();
        if (name.rfind("basi", 0) != 0) continue;
        SCOPED_TRACE(name);
        TPngRun interlaced, plain;
        interlaced.Read(ReadAll(file));
        // replace changes name in place; the trace above already holds the original.
        plain.Read(ReadAll(kSuite / name.replace(0, 4, "basn")));
        EXPECT_TRUE(interlaced.Params.PNG_IsInterlaced);
        EXPECT_FALSE(plain.Params.PNG_IsInterlaced);
        ASSERT_EQ(interlaced.Bitmap.PixelFormat(), plain.Bitmap.PixelFormat());
        ASSERT_EQ(interlaced.Bitmap.HasAlphaChannel(), plain.Bitmap.HasAlphaChannel());
        // Only the bytes that hold pixels are compared, rounded up to whole bytes, so any row
        // padding is left out; for example, width 32 at 1 bit gives 4 bytes.
        const size_t bytes = size_t((int64_t(plain.Bitmap.Width()) * plain.Bitmap.BitCount() + 7) / 8);
        for (int y = 0; y < plain.Bitmap.Height(); ++y) {
            ASSERT_EQ(std::memcmp(interlaced.Bitmap.ScanLine(y), plain.Bitmap.ScanLine(y), bytes), 0) << "row " << y;
            if (plain.Bitmap.HasAlphaChannel()) {
                ASSERT_EQ(std::memcmp(interlaced.Bitmap.AlphaChannel()->ScanLine(y), plain.Bitmap.AlphaChannel()->ScanLine(y),
                                      size_t(plain.Bitmap.Width())),
                          0);
            }
        }
    }
}

// A corrupt file must not throw and must end with the abort flag set and a message.
TEST(PngSuite, EveryCorruptFileFailsCleanly) {
    const auto files = SuiteFiles(true);
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        TPngRun run;
        EXPECT_NO_THROW(run.Read(ReadAll(file)));
        EXPECT_TRUE(run.Aborting);
        EXPECT_FALSE(run.Error.empty());
    }
}

TEST(PngReader, PaletteTransparencyGivesAnAlphaChannel) {
    // Four colours, transparency for the first two only.
    const TBytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    const TBytes png = TPngWriter(4, 1, 8, 3)
                           .Chunk("PLTE", palette)
                           .Chunk("tRNS", {0, 128})
                           .ImageData({0, 0, 1, 2, 3})
                           .Finish();
    const uint8_t expectedAlpha[4] = {0, 128, 255, 255};
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "RGB");
        TPngRun run;
        run.Read(png, native);
        ASSERT_FALSE(run.Aborting);
        ASSERT_EQ(run.Bitmap.PixelFormat(), native ? ov8p : ov24RGB);
        ASSERT_TRUE(run.Bitmap.HasAlphaChannel());
        for (int x = 0; x < 4; ++x) EXPECT_EQ(run.Bitmap.AlphaChannel()->ScanLine(0)[x], expectedAlpha[x]);
        // Index 2 is the palette colour 0, 0, 255; read blue first, it compares as {255, 0, 0}.
        const TRGB blue = native ? run.Bitmap.Palette()[run.Bitmap.ScanLine(0)[2]] : PixelAt(run.Bitmap, 2, 0);
        EXPECT_EQ(blue, (TRGB{255, 0, 0}));
        if (native) {
            // The native bitmap's palette reports 256 entries, while Params.ColorMap keeps the
            // file's 4.
            EXPECT_EQ(run.Bitmap.PaletteUsed(), 256);
        }
        EXPECT_EQ(run.Params.ColorMap.size(), 4u);
        EXPECT_EQ(run.Params.BitsPerSample, 8);
        EXPECT_EQ(run.Params.SamplesPerPixel, 1);
    }
}

TEST(PngReader, OneBitImagesKeepTheirTransparency) {
    // Eight pixels 10110010: gray level 1 transparent; palette entry 0 half transparent.
    const TBytes row = {0, 0xB2};
    const TBytes gray = TPngWriter(8, 1, 1, 0).Chunk("tRNS", {0, 1}).ImageData(row).Finish();
    const TBytes palette =
        TPngWriter(8, 1, 1, 3).Chunk("PLTE", {10, 20, 30, 200, 210, 220}).Chunk("tRNS", {128}).ImageData(row).Finish();
    const struct {
        const char* name;
        const TBytes& png;
        uint8_t clear, opaque;  // alpha of a 0 bit, of a 1 bit
    } cases[] = {{"gray", gray, 255, 0}, {"palette", palette, 128, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPngRun run;
        run.Read(c.png);
        ASSERT_FALSE(run.Aborting) << run.Error;
        ASSERT_TRUE(run.Bitmap.HasAlphaChannel());
        for (int x = 0; x < 8; ++x) {
            // x = 0 takes bit 7 of 0xB2, which is 1.
            const bool one = (0xB2 >> (7 - x)) & 1;
            EXPECT_EQ(run.Bitmap.AlphaChannel()->ScanLine(0)[x], one ? c.opaque : c.clear) << x;
        }
    }
    // A gray value out of range for one bit (0x00FF, 0x0100): libpng compares the pixel scaled up,
    // so the value's lowest bit decides; the transparency is libpng's own, pixel for pixel.
    TBytes rows;  // 64 x 64, rows of varied bits
    // Each row is a filter byte plus 8 bytes, 64 one-bit pixels, so row y starts at offset 9y.
    for (int y = 0; y < 64; ++y) {
        rows.push_back(0);
        for (int b = 0; b < 8; ++b) rows.push_back(uint8_t((y * 37 + b * 91) ^ (y << 2)));
    }
    for (int interlace : {0, 1})
        for (const TBytes& value : {TBytes{0x00, 0xFF}, TBytes{0x01, 0x00}, TBytes{0xFF, 0xFF}}) {
            // The trace shows the tRNS value in decimal; for example, 0x01 0x00 shows as 256.
            SCOPED_TRACE(std::to_string(int(value[0]) * 256 + value[1]) + (interlace ? " interlaced" : ""));
            TBytes data = rows;
            if (interlace) {
                // Adam7 of a 64 x 64 1-bit image, from the same bits: pass by pass, row by row.
                data.clear();
                // Adam7's start and step per pass, column and row; pass 0 takes every eighth pixel
                // of every eighth row.
                static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
                static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
                for (int p = 0; p < 7; ++p)
                    for (int y = y0[p]; y < 64; y += dy[p]) {
                        data.push_back(0);
                        uint8_t byte = 0;
                        int n = 0;
                        for (int x = x0[p]; x < 64; x += dx[p]) {
                            // The pixel's bit in the plain data: skip the row's filter byte, take
                            // byte x/8, top bit first.
                            const int bit = (rows[size_t(y) * 9 + 1 + size_t(x / 8)] >> (7 - x % 8)) & 1;
                            byte = uint8_t(byte | bit << (7 - n % 8));
                            // A full byte is written after each eight pixels. Passes with fewer
                            // pixels per row, such as 64/8 = 8 in pass 0, end on a byte boundary;
                            // otherwise the next line pads the last byte with zero bits.
                            if (++n % 8 == 0) data.push_back(byte), byte = 0;
                        }
                        if (n % 8) data.push_back(byte);
                    }
            }
            const TBytes png = TPngWriter(64, 64, 1, 0, interlace).Chunk("tRNS", value).ImageData(data).Finish();
            // libpng's alpha is the expected value for every pixel, with native and RGB output
            // alike.
            const TPngReference reference = DecodeWithLibpng(png);
            for (bool native : {false, true}) {
                TPngRun run;
                run.Read(png, native);
                ASSERT_FALSE(run.Aborting) << run.Error;
                ASSERT_TRUE(run.Bitmap.HasAlphaChannel()) << native;
                int differ = 0;
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x)
                        differ += run.Bitmap.AlphaChannel()->ScanLine(y)[x] != reference.Pixel(x, y)[3];
                EXPECT_EQ(differ, 0) << (native ? "native" : "RGB");
            }
        }
    // Without the chunk there is no alpha channel at all.
    TPngRun plain;
    // The same row with no tRNS chunk.
    plain.Read(TPngWriter(8, 1, 1, 0).ImageData(row).Finish());
    EXPECT_FALSE(plain.Bitmap.HasAlphaChannel());
}

TEST(PngReader, PixelFormatByColourTypeAndDepth) {
    struct Case {
        const char* name;
        TBytes png;
        bool native;
        TOVPixelFormat format;
        int bits, samples;
    };
    // Two 16-bit gray pixels, 0x1234 and 0xABCD; the RGB pixel below is R 0xFF01, G 0x8002, B
    // 0x1003.
    const TBytes gray16 = TPngWriter(2, 1, 16, 0).ImageData({0, 0x12, 0x34, 0xAB, 0xCD}).Finish();
    const TBytes rgb16 = TPngWriter(1, 1, 16, 2).ImageData({0, 0xFF, 0x01, 0x80, 0x02, 0x10, 0x03}).Finish();
    const TBytes gray1 = TPngWriter(9, 1, 1, 0).ImageData({0, 0xA5, 0x80}).Finish();
    // Two palette entries, red then blue. 0x40 = 01000000 gives indices 0, 1, 0.
    const TBytes redBlue = TPngWriter(3, 1, 1, 3).Chunk("PLTE", {255, 0, 0, 0, 0, 255}).ImageData({0, 0x40}).Finish();
    const TBytes grayAlpha = TPngWriter(1, 1, 8, 4).ImageData({0, 77, 99}).Finish();
    // Params report the file's depth, 16 for 16-bit images, whatever the bitmap's format. Palette
    // files report 8 bits and one sample even at 1 bit per pixel.
    const Case cases[] = {
        {"16-bit gray native", gray16, true, ov16g, 16, 1},
        {"16-bit gray", gray16, false, ov24RGB, 16, 1},
        {"16-bit RGB", rgb16, true, ov24RGB, 16, 3},
        {"1-bit gray", gray1, false, ov1g, 1, 1},
        {"1-bit palette", redBlue, false, ov24RGB, 8, 1},
        {"gray with alpha", grayAlpha, false, ov24RGB, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPngRun run;
        run.Read(c.png, c.native);
        ASSERT_FALSE(run.Aborting) << run.Error;
        EXPECT_EQ(run.Bitmap.PixelFormat(), c.format);
        EXPECT_EQ(run.Params.BitsPerSample, c.bits);
        EXPECT_EQ(run.Params.SamplesPerPixel, c.samples);
    }
    TPngRun g16;
    g16.Read(gray16, true);
    // 0x1234 is stored as 34 12.
    EXPECT_EQ(g16.Bitmap.ScanLine(0)[0], 0x34);  // little-endian samples
    EXPECT_EQ(g16.Bitmap.ScanLine(0)[1], 0x12);
    TPngRun rgb;
    rgb.Read(rgb16);
    // Only the high bytes are kept: FF, 80, 10 for red, green, blue, listed blue first.
    EXPECT_EQ(PixelAt(rgb.Bitmap, 0, 0), (TRGB{0x10, 0x80, 0xFF}));  // high bytes, blue first
    TPngRun bits;
    bits.Read(gray1);
    EXPECT_EQ(bits.Bitmap.ScanLine(0)[0], 0xA5);
    TPngRun rb;
    rb.Read(redBlue);
    // Pixel 0 is red, so blue-first order reads {0, 0, 255}; pixel 1 is blue.
    EXPECT_EQ(PixelAt(rb.Bitmap, 0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(PixelAt(rb.Bitmap, 1, 0), (TRGB{255, 0, 0}));
    TPngRun ga;
    ga.Read(grayAlpha);
    EXPECT_EQ(PixelAt(ga.Bitmap, 0, 0), (TRGB{77, 77, 77}));
    EXPECT_EQ(ga.Bitmap.AlphaChannel()->ScanLine(0)[0], 99);
}

TEST(PngReader, ErrorsAfterTheImageDataKeepTheImage) {
    const TBytes rows = Rows(4, 3, 3, Ramp);
    TBytes cutAfterData = TPngWriter(4, 3, 8, 2).ImageData(rows).Chunk("tEXt", Text("Late\0text")).Finish(false);
    // Cutting 6 bytes leaves the tEXt chunk incomplete, after the image data was whole.
    cutAfterData.resize(cutAfterData.size() - 6);  // the last chunk is cut short, no IEND
    struct Case {
        const char* name;
        TBytes png;
    };
    const Case cases[] = {
        {"cut after the image data", cutAfterData},
        {"extra compressed data", TPngWriter(4, 3, 8, 2).ImageData(rows, TBytes(40, 7)).Finish()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPngRun run;
        run.Read(c.png);
        EXPECT_FALSE(run.Aborting) << run.Error;
        // The last pixel proves every row arrived: Ramp gives 178, 118, 58 for blue, green, red.
        EXPECT_EQ(PixelAt(run.Bitmap, 3, 2), (TRGB{uint8_t(Ramp(3, 2, 2)), uint8_t(Ramp(3, 2, 1)), uint8_t(Ramp(3, 2, 0))}));
    }
}

TEST(PngReader, DamagedImageDataEndsWithAbortingAndKeepsEarlierRows) {
    // libpng takes the image data in blocks of 8 KiB: the cut lies well after the first one.
    const TBytes rows = Rows(256, 128, 3, Noise);
    TBytes png = TPngWriter(256, 128, 8, 2).ImageData(rows).Finish();
    png.resize(png.size() / 2);
    TPngRun run;
    EXPECT_NO_THROW(run.Read(png));
    EXPECT_TRUE(run.Aborting);
    EXPECT_FALSE(run.Error.empty());
    EXPECT_EQ(PixelAt(run.Bitmap, 5, 0), (TRGB{Noise(5, 0, 2), Noise(5, 0, 1), Noise(5, 0, 0)}));
}

TEST(PngReader, ResolutionBackgroundAndTextChunks) {
    // Unit byte 1 is metres. 2835 px/m * 0.0254 rounds to 72 dpi, and 3780 px/m rounds to 96.
    const TBytes phys = Join({Be32(2835), Be32(3780), {1}});
    const TBytes rawExif = [] {
        // A raw profile: blank first line, type, length, then hexadecimal lines.
        const std::string tiff = "49492a00080000000100120103000100000006000000000000000000";
        return Text("\nexif\n      28\n" + tiff + "\n");
    }();
    // zTXt: keyword, its zero end, compression method 0, then the deflated text.
    const TBytes ztxt = Join({Text("Comment"), {0, 0}, Deflate(Text("packed words"))});
    const TBytes png = TPngWriter(2, 2, 8, 2)
                           .Chunk("pHYs", phys)
                           .Chunk("bKGD", {0, 10, 0, 20, 0, 30})
                           .Chunk("tEXt", Join({Text("Title"), kZero, Text("Hello")}))
                           .Chunk("zTXt", ztxt)
                           .Chunk("iTXt", Join({Text("XML:com.adobe.xmp"), {0, 0, 0, 0, 0}, Text("<x:xmpmeta/>")}))
                           .Chunk("tEXt", Join({Text("Raw profile type exif"), kZero, rawExif}))
                           .ImageData(Rows(2, 2, 3, Ramp))
                           .Finish();
    TPngRun run;
    run.Read(png);
    ASSERT_FALSE(run.Aborting) << run.Error;
    EXPECT_EQ(run.Params.DpiX, 72);
    EXPECT_EQ(run.Params.DpiY, 96);
    // TColor holds red in the low byte, so 10, 20, 30 becomes 10 | 20 << 8 | 30 << 16.
    EXPECT_EQ(run.Params.PNG_BackgroundColor, TColor(10 | 20 << 8 | 30 << 16));
    ASSERT_GE(run.Params.PNG_TextKeys.size(), 2u);
    EXPECT_EQ(run.Params.PNG_TextKeys[0], "Title");
    EXPECT_EQ(run.Params.PNG_TextValues[0], "Hello");
    // Only the tEXt and zTXt pairs are expected; the XMP iTXt and the raw profile do not become
    // pairs.
    EXPECT_EQ(run.Params.PNG_TextPairs, (std::vector<std::string>{"Title=Hello", "Comment=packed words"}));
    EXPECT_EQ(run.Params.XMP_Info, "<x:xmpmeta/>");
    EXPECT_TRUE(run.Params.EXIF_HasEXIFData);
    EXPECT_EQ(run.Params.EXIF_Orientation, 6);
}

TEST(PngReader, ExifChunkAndColourProfile) {
    const TBytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    const std::string profile = "a colour profile";
    const TBytes packed = Deflate(Text(profile));
    // iCCP: profile name, its zero end, compression method 0, then the deflated profile, which the
    // reader must inflate back to the text.
    const TBytes png = TPngWriter(1, 1, 8, 0)
                           .Chunk("iCCP", Join({Text("icc"), {0, 0}, packed}))
                           .Chunk("eXIf", tiff)
                           .ImageData({0, 1})
                           .Finish();
    TPngRun run;
    run.Read(png);
    EXPECT_EQ(run.Params.EXIF_Orientation, 3);
    EXPECT_EQ(std::string(run.Params.ICC_Profile.begin(), run.Params.ICC_Profile.end()), profile);
    EXPECT_EQ(run.Params.DpiX, GlobalSettings().DefaultDpiX());  // no pHYs
}

TEST(PngReader, AbortBetweenRowsAndAlphaChannelTarget) {
    // Colour type 6 is 8-bit RGBA, spread over 100 rows so that progress passes 30 while rows are
    // still being read.
    const TBytes png = TPngWriter(8, 100, 8, 6).ImageData(Rows(8, 100, 4, Ramp)).Finish();
    TPngRun stopped;
    // Setting the flag from the callback must make the reader stop between rows and return without
    // throwing.
    stopped.Progress.Callback = [&](int p) {
        if (p >= 30) stopped.Aborting = true;
    };
    EXPECT_NO_THROW(stopped.Read(png));
    EXPECT_TRUE(stopped.Aborting);

    TOVBitmap owner;
    owner.Allocate(8, 100, ov24RGB);
    TPngRun intoAlpha;
    // Another bitmap's alpha channel as the target is refused with a fixed message.
    intoAlpha.Read(png, false, owner.AlphaChannel());
    EXPECT_TRUE(intoAlpha.Aborting);
    EXPECT_EQ(intoAlpha.Error, "Cannot load PNG into alpha channel");
}

TEST(PngReader, DamagedBytesNeverCrash) {
    const TBytes sources[] = {
        ReadAll(kSuite / "basi3p02.png"), ReadAll(kSuite / "basn6a16.png"), ReadAll(kSuite / "ct1n0g04.png"),
        ReadAll(kSuite / "tbbn3p08.png"),
    };
    uint32_t seed = 777;
    // A linear congruential generator with a fixed seed, so every run damages the same bytes. The
    // comma expression returns seed >> 8, dropping the low bits, whose period is short.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 400; ++round) {
        TBytes damaged = sources[round % 4];
        // One to three bytes are changed after the 8-byte PNG signature, so the damage lands in
        // chunks.
        for (int k = 0; k < 1 + round % 3; ++k) damaged[8 + next() % (damaged.size() - 8)] = uint8_t(next());
        // Every fifth round is also cut to a random length, possibly zero bytes.
        if (round % 5 == 0) damaged.resize(next() % damaged.size());
        TPngRun run;
        // Only the absence of exceptions is required, alternating native and RGB output.
        EXPECT_NO_THROW(run.Read(damaged, round % 2 == 0));
    }
}
