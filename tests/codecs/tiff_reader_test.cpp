// The TIFF reader against libtiff's own RGBA decode: every page of a file of many layouts (bit
// depths, gray, palette, CMYK, alpha, tiles, separate planes, compressions), the orientation,
// truncated and oversized files, and libtiff's messages kept off the standard error.
#include "codecs/tiff_reader.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "picture_read_run.h"
#include "picture_test_files.h"

namespace {

constexpr int kWidth = 37, kHeight = 21;

// Builds a kWidth x kHeight page whose samples come from value(x, y, s), stored interleaved pixel
// by pixel with each row padded to a whole byte. Samples of 16 bits are copied in the machine's
// byte order, samples of 8 bits are stored as they are, and narrower samples are packed most
// significant bit first. value must return numbers that fit in bits.
TTiffPage Page(uint16_t bits, uint16_t samples, uint16_t photometric, const std::function<uint16_t(int x, int y, int s)>& value) {
    TTiffPage page;
    page.Width = kWidth, page.Height = kHeight;
    page.BitsPerSample = bits, page.SamplesPerPixel = samples, page.Photometric = photometric;
    const size_t rowBits = size_t(kWidth) * samples * bits;
    // At 4 bits and one sample, a row is 37 x 4 = 148 bits, which rounds up to 19 bytes. At 1 bit
    // it is 37 bits, which rounds up to 5 bytes. In both cases the last byte of each row is only
    // partly used.
    const size_t rowBytes = (rowBits + 7) / 8;
    // The buffer must start at zero because packed samples are ORed into their byte rather than
    // assigned.
    page.Samples.assign(rowBytes * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int s = 0; s < samples; ++s) {
                const uint16_t v = value(x, y, s);
                uint8_t* row = page.Samples.data() + size_t(y) * rowBytes;
                const size_t index = size_t(x) * samples + s;
                if (bits == 16) std::memcpy(row + index * 2, &v, 2);
                else if (bits == 8) row[index] = uint8_t(v);
                else row[index * bits / 8] |= uint8_t(v << (8 - bits - (index * bits) % 8));
            }
    return page;
}

// Returns a ColorMap laid out as TIFF stores it: all red entries first, then all green, then all
// blue, each scaled to 16 bits. Red rises with the index and green falls. Blue uses i * 7 mod n,
// and because 7 is odd that is a permutation of the indices, so no two blue entries are equal. For
// bits 4 and i = 3 the entry is red 13107, green 52428, blue 5 x 4369 = 21845.
std::vector<uint16_t> Palette(int bits) {
    const int n = 1 << bits;
    std::vector<uint16_t> map(size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        map[size_t(i)] = uint16_t(i * 65535 / (n - 1));
        map[size_t(n + i)] = uint16_t((n - 1 - i) * 65535 / (n - 1));
        map[size_t(2 * n + i)] = uint16_t((i * 7 % n) * 65535 / (n - 1));
    }
    return map;
}

// One page of the multi-page file, together with the name shown in the failure trace and the
// largest channel difference allowed against libtiff.
struct TLayout {
    const char* name;
    TTiffPage page;
    int tolerance;  // 1 where straight colour is compared with libtiff's premultiplied colour
};

// The order of this list is the page order: layout i is written as page i of a single file.
std::vector<TLayout> Layouts() {
    // Sample 3 is the alpha or extra sample. At the largest x = 36 and y = 20 the samples reach
    // 252, 240, 224 and 220, so every one fits in 8 bits.
    auto rgb = [](int x, int y, int s) { return uint16_t(s == 0 ? x * 7 : s == 1 ? y * 12 : s == 2 ? (x + y) * 4 : 40 + x * 5); };
    // Multiplying by 257 widens the value to 16 bits, and the +3 makes the low byte differ from
    // the high one. For example, 252 becomes 0xFCFF, so a reader that took the wrong byte would
    // see 0xFF instead of 0xFC.
    auto rgb16 = [&](int x, int y, int s) { return uint16_t(rgb(x, y, s) * 257 + 3); };
    std::vector<TLayout> layouts;
    layouts.push_back({"8-bit RGB", Page(8, 3, PHOTOMETRIC_RGB, rgb), 0});
    TTiffPage lzw = Page(8, 3, PHOTOMETRIC_RGB, rgb);
    // Predictor 2 is horizontal differencing. With 4 rows a strip, the 21 rows make six strips,
    // and the last holds one row.
    lzw.Compression = COMPRESSION_LZW, lzw.Predictor = 2, lzw.RowsPerStrip = 4;
    layouts.push_back({"8-bit RGB, LZW with predictor, strips of 4 rows", lzw, 0});
    TTiffPage unassociated = Page(8, 4, PHOTOMETRIC_RGB, rgb);
    unassociated.ExtraSample = EXTRASAMPLE_UNASSALPHA, unassociated.Compression = COMPRESSION_ADOBE_DEFLATE;
    layouts.push_back({"8-bit RGBA, straight alpha, Deflate", unassociated, 1});
    // Colour is stored already multiplied by alpha. At x = 10, red 70 with alpha 90 is stored as
    // 70 x 90 / 255 = 24.
    TTiffPage associated = Page(8, 4, PHOTOMETRIC_RGB, [&](int x, int y, int s) {
        // Alpha runs from 40 to 220 and never reaches zero, so no colour is wiped out by the
        // multiplication.
        const int a = 40 + x * 5;
        return s == 3 ? uint16_t(a) : uint16_t(rgb(x, y, s) * a / 255);
    });
    associated.ExtraSample = EXTRASAMPLE_ASSOCALPHA;
    layouts.push_back({"8-bit RGBA, premultiplied alpha", associated, 1});
    // A fourth sample of unspecified meaning, or with no ExtraSamples tag: premultiplied alpha,
    // as libtiff's RGBA reader takes it.
    TTiffPage unspecified = Page(8, 4, PHOTOMETRIC_RGB, [&](int x, int y, int s) {
        const int a = 40 + x * 5;
        return s == 3 ? uint16_t(a) : uint16_t(rgb(x, y, s) * a / 255);
    });
    unspecified.ExtraSample = EXTRASAMPLE_UNSPECIFIED;
    layouts.push_back({"8-bit RGB with an unspecified extra sample", unspecified, 1});
    TTiffPage untagged = unspecified;
    // A negative ExtraSample means the page is written without an ExtraSamples tag.
    untagged.ExtraSample = -1;
    layouts.push_back({"8-bit RGB with a fourth sample and no ExtraSamples tag", untagged, 1});
    // The gray values go up to 36 x 6 + 20 = 236.
    layouts.push_back({"8-bit gray", Page(8, 1, PHOTOMETRIC_MINISBLACK, [](int x, int y, int) { return uint16_t(x * 6 + y); }), 0});
    // libtiff's RGBA reader takes the alpha of gray pages only when it is premultiplied.
    TTiffPage grayAlpha = Page(8, 2, PHOTOMETRIC_MINISBLACK, [](int x, int y, int s) {
        // Alpha falls from 255 at the top row to 55 at the bottom one.
        const int a = 255 - y * 10;
        return uint16_t(s ? a : x * 6 * a / 255);
    });
    grayAlpha.ExtraSample = EXTRASAMPLE_ASSOCALPHA, grayAlpha.Compression = COMPRESSION_PACKBITS;
    layouts.push_back({"8-bit gray with premultiplied alpha, PackBits", grayAlpha, 1});
    // With this photometric, 0 is white, so the ramp runs from white to dark.
    layouts.push_back({"8-bit gray, white is zero", Page(8, 1, PHOTOMETRIC_MINISWHITE, [](int x, int, int) { return uint16_t(x * 6); }), 0});
    layouts.push_back({"16-bit RGB", Page(16, 3, PHOTOMETRIC_RGB, rgb16), 0});
    // The largest value is 36 x 1500 + 20 x 40 = 54800, which still fits in 16 bits.
    layouts.push_back({"16-bit gray", Page(16, 1, PHOTOMETRIC_MINISBLACK, [](int x, int y, int) { return uint16_t(x * 1500 + y * 40); }), 0});
    TTiffPage palette8 = Page(8, 1, PHOTOMETRIC_PALETTE, [](int x, int y, int) { return uint16_t((x + y * 3) % 256); });
    palette8.ColorMap = Palette(8);
    layouts.push_back({"8-bit palette", palette8, 0});
    TTiffPage palette4 = Page(4, 1, PHOTOMETRIC_PALETTE, [](int x, int y, int) { return uint16_t((x + y) % 16); });
    palette4.ColorMap = Palette(4);
    layouts.push_back({"4-bit palette", palette4, 0});
    // The XOR of the parities gives a checkerboard of single pixels.
    layouts.push_back({"1-bit black is zero", Page(1, 1, PHOTOMETRIC_MINISBLACK, [](int x, int y, int) { return uint16_t((x ^ y) & 1); }), 0});
    // Group 4 fax coding takes only 1-bit pages. Here the pixels above the diagonal are set.
    TTiffPage fax = Page(1, 1, PHOTOMETRIC_MINISWHITE, [](int x, int y, int) { return uint16_t(x > y); });
    fax.Compression = COMPRESSION_CCITTFAX4;
    layouts.push_back({"1-bit fax group 4", fax, 0});
    layouts.push_back({"8-bit CMYK", Page(8, 4, PHOTOMETRIC_SEPARATED, [](int x, int y, int s) { return uint16_t((x * 5 + y * 3 + s * 60) % 256); }), 0});
    TTiffPage tiled = Page(8, 3, PHOTOMETRIC_RGB, rgb);
    tiled.Tiled = true, tiled.Compression = COMPRESSION_LZW;
    layouts.push_back({"8-bit RGB in tiles", tiled, 0});
    TTiffPage tiled16 = Page(16, 1, PHOTOMETRIC_MINISBLACK, [](int x, int y, int) { return uint16_t(x * 1500 + y * 40); });
    tiled16.Tiled = true;
    layouts.push_back({"16-bit gray in tiles", tiled16, 0});
    // Separate planes: the interleaved samples regrouped plane after plane.
    TTiffPage planes = Page(8, 3, PHOTOMETRIC_RGB, rgb);
    std::vector<uint8_t> grouped;
    // For 8-bit samples, every third byte starting at s is sample s, so the loop copies all of
    // plane 0, then plane 1, then plane 2.
    for (int s = 0; s < 3; ++s)
        for (size_t i = size_t(s); i < planes.Samples.size(); i += 3) grouped.push_back(planes.Samples[i]);
    planes.Samples = grouped, planes.Planar = PLANARCONFIG_SEPARATE;
    layouts.push_back({"8-bit RGB in separate planes", planes, 0});
    return layouts;
}

}  // namespace

TEST(TiffReader, EveryPageOfEveryLayoutMatchesLibtiff) {
    const std::vector<TLayout> layouts = Layouts();
    std::vector<TTiffPage> pages;
    for (const TLayout& l : layouts) pages.push_back(l.page);
    // Every layout goes into one file, so each read below also has to find its page among the
    // others.
    const TBytes file = WriteTiff(pages);
    for (size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(layouts[i].name);
        // This is the reference picture decoded by libtiff itself. Its width is checked so that a
        // page libtiff failed to decode is not taken as the expected result.
        const TRgbaPicture expected = DecodeTiffBare(file, int(i));
        ASSERT_EQ(expected.Width, kWidth);
        // Each page is read twice, once with the bitmap held in memory and once with it held in a
        // file.
        for (TOVLocation location : {ovMemory, ovFile}) {
            TPictureRun run;
            run.Bitmap.SetLocation(location);
            ASSERT_TRUE(run.Read(TiffReadProc, file, int(i))) << run.Error << " " << int(location);
            EXPECT_EQ(run.Params.ImageCount, int(layouts.size()));
            EXPECT_EQ(run.Params.BitsPerSample, layouts[i].page.BitsPerSample);
            // An alpha channel is expected when the page declares straight or premultiplied alpha,
            // or when it is RGB with a fourth sample. The RGB case covers both the unspecified
            // extra sample and the page with no ExtraSamples tag.
            const bool alpha = layouts[i].page.ExtraSample == EXTRASAMPLE_UNASSALPHA ||
                               layouts[i].page.ExtraSample == EXTRASAMPLE_ASSOCALPHA ||
                               (layouts[i].page.Photometric == PHOTOMETRIC_RGB && layouts[i].page.SamplesPerPixel == 4);
            EXPECT_EQ(run.Bitmap.ExistingAlphaChannel() != nullptr, alpha);
            const int difference = LargestDifference(run.Bitmap, expected, alpha);
            EXPECT_GE(difference, 0);
            EXPECT_LE(difference, layouts[i].tolerance);
        }
    }
    // Page numbers count from 0, so a page number equal to the page count is one past the last
    // page.
    TPictureRun beyond;
    EXPECT_FALSE(beyond.Read(TiffReadProc, file, int(layouts.size())));
    EXPECT_EQ(beyond.Error, "TIFF: the file has no page " + std::to_string(layouts.size()));
}

// The second sample of gray, of unspecified meaning, is premultiplied alpha too (libtiff's RGBA
// reader drops it; ImageMagick and Pillow keep it).
TEST(TiffReader, AnUnspecifiedSecondSampleOfGrayIsAlpha) {
    TTiffPage page = Page(8, 2, PHOTOMETRIC_MINISBLACK, [](int x, int y, int s) {
        const int a = 255 - y * 10;
        return uint16_t(s ? a : x * 6 * a / 255);
    });
    page.ExtraSample = EXTRASAMPLE_UNSPECIFIED;
    TPictureRun run;
    ASSERT_TRUE(run.Read(TiffReadProc, WriteTiff({page}), 0)) << run.Error;
    const TOVBitmap* alpha = run.Bitmap.ExistingAlphaChannel();
    ASSERT_NE(alpha, nullptr);
    for (int y : {0, 5, 20}) {
        SCOPED_TRACE(y);
        // At x = 7 the alpha is 255 - 10y, so for example 55 on row 20.
        EXPECT_EQ(alpha->ScanLine(y)[7], 255 - y * 10);
        // On row 20 the stored gray is 42 x 55 / 255 = 9. Dividing back gives 9 x 255 / 55 = 41.7,
        // so one step of rounding is allowed.
        EXPECT_NEAR(run.Bitmap.ScanLine(y)[3 * 7], 42, 1);  // gray 7 x 6, no longer premultiplied
    }
}

TEST(TiffReader, TheOrientationIsAppliedWhenAskedAndOnlyThen) {
    // Red top-left corner, blue bottom-right, the rest gray, stored as the file says.
    const TRgbaPicture stored = MakePicture(5, 3, [](int x, int y, uint8_t* p) {
        const bool red = x == 0 && y == 0, blue = x == 4 && y == 2;
        // Only the red corner has a red byte of 255: the blue corner has 0 and the gray pixels
        // have 128. That lets the check below find where the corner moved.
        p[0] = red ? 255 : blue ? 0 : 128, p[1] = red || blue ? 0 : 128, p[2] = blue ? 255 : red ? 0 : 128, p[3] = 255;
    });
    struct Case {
        uint16_t orientation;
        int width, height;
        int redX, redY;  // where the stored top-left pixel is shown
    };
    // Orientations 1 to 4 keep the 5 x 3 shape, and 5 to 8 swap it to 3 x 5. For example,
    // orientation 2 mirrors the picture, so red shows at (4, 0), and orientation 6 turns it a
    // quarter turn clockwise, so red shows at (2, 0).
    for (const Case& c : {Case{1, 5, 3, 0, 0}, Case{2, 5, 3, 4, 0}, Case{3, 5, 3, 4, 2}, Case{4, 5, 3, 0, 2},
                          Case{5, 3, 5, 0, 0}, Case{6, 3, 5, 2, 0}, Case{7, 3, 5, 2, 4}, Case{8, 3, 5, 0, 4}}) {
        SCOPED_TRACE(c.orientation);
        TTiffPage page = RgbPage(stored, false);
        page.Orientation = c.orientation;
        const TBytes file = WriteTiff({page});
        TPictureRun turned;
        turned.Params.TIFF_EnableAdjustOrientation = true;
        ASSERT_TRUE(turned.Read(TiffReadProc, file)) << turned.Error;
        ASSERT_EQ(turned.Bitmap.Width(), c.width);
        ASSERT_EQ(turned.Bitmap.Height(), c.height);
        EXPECT_EQ(turned.Params.Width(), c.width);
        // The bitmap stores 3 bytes a pixel with blue first, so the byte at x * 3 + 2 is red.
        EXPECT_EQ(turned.Bitmap.ScanLine(c.redY)[c.redX * 3 + 2], 255);
        // When the orientation is not asked for, the read must return exactly the stored pixels,
        // whatever the Orientation tag says.
        TPictureRun asStored;
        ASSERT_TRUE(asStored.Read(TiffReadProc, file)) << asStored.Error;
        EXPECT_EQ(LargestDifference(asStored.Bitmap, stored), 0);
    }
}

TEST(TiffReader, TruncatedFilesFailWithLibtiffsReasonAndNothingReachesTheStandardError) {
    TTiffPage strips = RgbPage(Gradient(64, 40), false, COMPRESSION_LZW);
    strips.RowsPerStrip = 8;
    TTiffPage tiles = RgbPage(Gradient(64, 40), true, COMPRESSION_ADOBE_DEFLATE);
    tiles.Tiled = true;
    TTiffPage gray16 = Page(16, 1, PHOTOMETRIC_MINISBLACK, [](int x, int y, int) { return uint16_t(x * 1500 + y * 40); });
    for (const TTiffPage& page : {strips, tiles, gray16}) {
        const TBytes file = WriteTiff({page});
        // A cut at 0 leaves nothing, a cut at 3 leaves less than the 8-byte header, and a cut at 8
        // leaves exactly the header. The later cuts fall inside the pixel data.
        for (size_t cut : {size_t(0), size_t(3), size_t(8), size_t(30), file.size() / 3, file.size() / 2, file.size() - 20}) {
            SCOPED_TRACE(std::to_string(file.size()) + " cut at " + std::to_string(cut));
            const TBytes truncated(file.begin(), file.begin() + std::ptrdiff_t(cut));
            // The capture checks that libtiff's warnings and errors reach neither the reader's
            // caller nor the console.
            testing::internal::CaptureStderr();
            TPictureRun run;
            const bool read = run.Read(TiffReadProc, truncated);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            // The directory sits at the end: a cut file either fails or, when libtiff finds
            // nothing amiss in what is left, reads.
            if (!read) {
                // rfind from position 0 returns 0 only when the text starts with the prefix.
                EXPECT_EQ(run.Error.rfind("TIFF: ", 0), 0u) << run.Error;
            }
            // A file cut before its middle always fails.
            if (cut < file.size() / 2) {
                EXPECT_FALSE(read);
            }
        }
    }
}

TEST(TiffReader, ADeclaredSizeTheFileCannotHoldIsRefused) {
    // An uncompressed page whose width and length are patched to 60000: 10 GB of pixels in 7 KB.
    const TBytes original = WriteTiff({RgbPage(Gradient(48, 48), false)});
    TBytes file = original;
    // The offset of the first directory is read little-endian from bytes 4 to 7 of the header
    // written by WriteTiff.
    const uint32_t directory = uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 | uint32_t(file[7]) << 24;
    const int entries = file[directory] | file[directory + 1] << 8;
    for (int i = 0; i < entries; ++i) {
        // A directory entry is 12 bytes: tag (2), type (2), count (4) and value (4).
        uint8_t* entry = &file[directory + 2 + size_t(i) * 12];
        const int tag = entry[0] | entry[1] << 8;
        // Bytes 8 and 9 are the low half of the value field, and 0xEA60 is 60000. The upper bytes
        // of 48 are already zero, so this works for both SHORT and LONG entries. The result is
        // 60000 x 60000 x 3 bytes, about 10.8 GB.
        if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH) entry[8] = 0x60, entry[9] = 0xEA;  // 60000
    }
    TPictureRun run;
    EXPECT_FALSE(run.Read(TiffReadProc, file));
    EXPECT_EQ(run.Error, "TIFF: the declared size 60000 x 60000 is more than the file can hold");
    EXPECT_TRUE(run.Bitmap.IsEmpty());
    TPictureRun intact;
    // The unpatched file must still read, so the refusal above comes from the declared size alone.
    EXPECT_TRUE(intact.Read(TiffReadProc, original)) << intact.Error;
}

namespace {

// A page whose samples are the 8-bit values eight(x, y, s) stored at another depth or format;
// a faithful reader narrows them back to exactly those values.
TTiffPage WidePage(uint16_t bits, uint16_t format, uint16_t samples, uint16_t photometric,
                   const std::function<uint8_t(int x, int y, int s)>& eight) {
    TTiffPage page;
    page.Width = kWidth, page.Height = kHeight;
    page.BitsPerSample = bits, page.SampleFormat = format, page.SamplesPerPixel = samples;
    page.Photometric = photometric;
    const size_t rowBytes = (size_t(kWidth) * samples * bits + 7) / 8;
    page.Samples.assign(rowBytes * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int s = 0; s < samples; ++s) {
                const uint8_t t = eight(x, y, s);
                uint8_t* at = page.Samples.data() + size_t(y) * rowBytes;
                const size_t index = size_t(x) * samples + s;
                // Float samples are the 8-bit value scaled to the range 0 to 1.
                if (format == SAMPLEFORMAT_IEEEFP) {
                    const float f = float(t) / 255.0f;
                    std::memcpy(at + index * 4, &f, 4);
                } else if (bits == 32) {
                    // This constant repeats the byte in all four bytes of the 32-bit value, so 255
                    // becomes 0xFFFFFFFF.
                    const uint32_t v = uint32_t(t) * 16843009u;  // (2^32 - 1) / 255
                    std::memcpy(at + index * 4, &v, 4);
                } else if (bits == 16) {
                    const uint16_t v = uint16_t(t * 257);
                    std::memcpy(at + index * 2, &v, 2);
                } else {  // 12 bits, most significant first
                    // A 12-bit sample is rounded from the 8-bit one: for example, 100 becomes
                    // round(1605.9) = 1606. A row is 37 x 12 = 444 bits, which rounds up to 56
                    // bytes.
                    const uint32_t v = uint32_t(std::lround(t * 4095.0 / 255.0));
                    const size_t bit = index * 12;
                    for (int b = 0; b < 12; ++b)
                        if (v >> (11 - b) & 1) at[(bit + size_t(b)) / 8] |= uint8_t(0x80 >> ((bit + size_t(b)) % 8));
                }
            }
    return page;
}

}  // namespace

// Depths and formats libtiff's RGBA reader refuses are read sample by sample and narrowed to 8
// bits, each value back to the one it was made from.
TEST(TiffReader, DeepIntegerAndFloatPagesAreNarrowedToEightBits) {
    auto gray = [](int x, int y, int) { return uint8_t(x * 6 + y); };
    auto cmyk = [](int x, int y, int s) { return uint8_t((x * 5 + y * 3 + s * 60) % 256); };
    // Alpha is 255 everywhere, so the colour can be compared with no premultiplication.
    auto rgba = [](int x, int y, int s) { return uint8_t(s == 3 ? 255 : s == 0 ? x * 7 : s == 1 ? y * 12 : (x + y) * 4); };
    struct TCase {
        const char* name;
        TTiffPage page;
        std::function<uint8_t(int x, int y, int s)> eight;
    };
    std::vector<TCase> cases;
    cases.push_back({"12-bit gray", WidePage(12, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, gray), gray});
    cases.push_back({"16-bit CMYK", WidePage(16, SAMPLEFORMAT_UINT, 4, PHOTOMETRIC_SEPARATED, cmyk), cmyk});
    TTiffPage cmykPlanes = WidePage(16, SAMPLEFORMAT_UINT, 4, PHOTOMETRIC_SEPARATED, cmyk);
    std::vector<uint8_t> grouped;
    // A 16-bit CMYK pixel is 8 bytes. Plane s takes bytes 2s and 2s + 1 of each pixel, which works
    // because the 296-byte rows need no padding.
    for (int s = 0; s < 4; ++s)
        for (size_t i = size_t(s) * 2; i < cmykPlanes.Samples.size(); i += 8)
            grouped.insert(grouped.end(), cmykPlanes.Samples.begin() + long(i), cmykPlanes.Samples.begin() + long(i) + 2);
    cmykPlanes.Samples = grouped, cmykPlanes.Planar = PLANARCONFIG_SEPARATE, cmykPlanes.Compression = COMPRESSION_LZW;
    cases.push_back({"16-bit CMYK in separate planes, LZW", cmykPlanes, cmyk});
    cases.push_back({"32-bit integer gray", WidePage(32, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, gray), gray});
    TTiffPage floats = WidePage(32, SAMPLEFORMAT_IEEEFP, 4, PHOTOMETRIC_RGB, rgba);
    floats.ExtraSample = EXTRASAMPLE_UNASSALPHA, floats.Tiled = true, floats.Compression = COMPRESSION_ADOBE_DEFLATE;
    cases.push_back({"32-bit float RGBA in tiles", floats, rgba});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPictureRun run;
        ASSERT_TRUE(run.Read(TiffReadProc, WriteTiff({c.page}), 0)) << run.Error;
        ASSERT_EQ(run.Bitmap.Width(), kWidth);
        ASSERT_EQ(run.Bitmap.Height(), kHeight);
        const bool separated = c.page.Photometric == PHOTOMETRIC_SEPARATED;
        const bool rgb = c.page.Photometric == PHOTOMETRIC_RGB;
        // An alpha channel is expected exactly for the case with a non-negative ExtraSample.
        EXPECT_EQ(run.Bitmap.ExistingAlphaChannel() != nullptr, c.page.ExtraSample >= 0);
        int worst = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                int expected[3];  // red, green, blue
                for (int i = 0; i < 3; ++i) {
                    const int k = separated ? 255 - c.eight(x, y, 3) : 255;
                    // CMYK is expected as (255 - C) x (255 - K) / 255. For example, C = 100 and K
                    // = 200 give 155 x 55 / 255 = 33. A gray page repeats sample 0 in all three
                    // channels.
                    const int v = rgb ? c.eight(x, y, i) : separated ? (255 - c.eight(x, y, i)) * k / 255 : c.eight(x, y, 0);
                    expected[i] = v;
                }
                const uint8_t* bgr = run.Bitmap.ScanLine(y) + 3 * x;
                // The bitmap stores blue first, so red is bgr[2].
                for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(bgr[2 - i] - expected[i]));
            }
        // Since every sample came from an 8-bit value, narrowing must give it back exactly, with
        // no rounding allowed.
        EXPECT_EQ(worst, 0);
    }
}
