/*
 * Tests Resample, which scales a source TOVBitmap into an already allocated destination whose size
 * and format set the output. The filters cover the fast linear path, interpolating bilinear and
 * bicubic, separable kernels, and the BW/WB projections that give one-bit output. Helpers build
 * one-row or noise images and flatten each destination row into one byte vector. Tiny inputs pin
 * exact values. Other tests cover empty and one-pixel sources, partial destination rectangles,
 * alpha, fallback to the global default filter, banded versus single-band results, abort and
 * progress callbacks, Stretch, and resample::Round.
 */
#include "image/resample.h"
#include "image/resample_internal.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

#include "core/global_settings.h"

namespace {

// A one-row gray or 24-bit image of the given bytes.
TOVBitmap& Row(TOVBitmap& b, TOVPixelFormat format, const std::vector<uint8_t>& bytes) {
    // Three bytes per ov24RGB pixel, two for ov16g, one otherwise.
    const int width = int(bytes.size()) / (format == ov24RGB ? 3 : format == ov16g ? 2 : 1);
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
    // reference.
    EXPECT_TRUE(b.Allocate(width, 1, format));
    std::memcpy(b.ScanLine(0), bytes.data(), bytes.size());
    return b;
}

std::vector<uint8_t> Bytes(const TOVBitmap& b, int row = 0) {
    // Only whole-byte formats: for a 1-bit row BitCount / 8 is 0 and nothing is read, which is why
    // the projection test reads ScanLine itself.
    const size_t n = size_t(b.Width()) * size_t(b.BitCount() / 8);
    return std::vector<uint8_t>(b.ScanLine(row), b.ScanLine(row) + n);
}

std::vector<uint8_t> Resampled(const TOVBitmap& source, int w, int h, TOVPixelFormat format, TResampleFilter f,
                               const TResampleOptions& options = {}) {
    TOVBitmap dest;
    EXPECT_TRUE(dest.Allocate(w, h, format));
    Resample(source, dest, f, options);
    // Rows are joined with no padding, so pixel (x, y) starts at (y * width + x) times the bytes
    // per pixel.
    std::vector<uint8_t> all;
    for (int y = 0; y < dest.Height(); ++y) {
        const std::vector<uint8_t> r = Bytes(dest, y);
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

// A w x h 24-bit image with varied content.
void Noise(TOVBitmap& b, int w, int h) {
    ASSERT_TRUE(b.Allocate(w, h, ov24RGB));
    // A fixed seed makes every call with the same size produce the same content; each byte is bits
    // 16..23 of the state.
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < 3 * w; ++x) {
            seed = seed * 1103515245 + 12345;
            row[x] = uint8_t(seed >> 16);
        }
    }
}

TEST(FastLinear, ReducingFourToTwoUsesColumnsZeroToTwoThenTwoAlone) {
    TOVBitmap source;
    // blue, green, red of four pixels; column 3 must not count
    Row(source, ov24RGB, {10, 0, 3, 20, 0, 3, 60, 0, 3, 200, 250, 250});
    // Blue gives (10 + 20 + 60) / 3 = 30 for the first pixel and 60 for the second; column 3's 200
    // never appears.
    EXPECT_EQ(Resampled(source, 2, 1, ov24RGB, rfFastLinear), (std::vector<uint8_t>{30, 0, 3, 60, 0, 3}));
}

TEST(FastLinear, UnchangedWidthAveragesEachColumnWithTheNext) {
    TOVBitmap source;
    ASSERT_TRUE(source.Allocate(3, 2, ov8g));
    std::memcpy(source.ScanLine(0), "\x0A\x14\x64", 3);
    std::memcpy(source.ScanLine(1), "\x0A\x14\x64", 3);
    // columns (0,1), (1,2), (2): 15, 60, 100
    EXPECT_EQ(Resampled(source, 3, 1, ov8g, rfFastLinear), (std::vector<uint8_t>{15, 60, 100}));
}

TEST(FastLinear, EnlargingInterpolates) {
    TOVBitmap source;
    Row(source, ov8g, {0, 100});
    // x0 = round(i / 2): 0, 0 (0.5 ties to even), 1, 2 -> 1; fractions 0, 0.5, 0, 0.5
    EXPECT_EQ(Resampled(source, 4, 1, ov8g, rfFastLinear), (std::vector<uint8_t>{0, 50, 100, 100}));
    TOVBitmap tall;
    ASSERT_TRUE(tall.Allocate(1, 2, ov8g));
    tall.ScanLine(0)[0] = 0;
    tall.ScanLine(1)[0] = 100;
    // y0 = trunc(j / 2): rows 0, 0, 1, 1 with fractions 0, .5, 0, .5
    EXPECT_EQ(Resampled(tall, 1, 4, ov8g, rfFastLinear), (std::vector<uint8_t>{0, 50, 100, 100}));
}

TEST(FastLinear, SixteenBitGrayKeepsItsDepth) {
    TOVBitmap source;
    // 0x1000, 0x2000, 0x9000, 0: the mean of the first three is 0x4000
    Row(source, ov16g, {0x00, 0x10, 0x00, 0x20, 0x00, 0x90, 0x00, 0x00});
    // Samples are low byte first: (0x1000 + 0x2000 + 0x9000) / 3 = 0x4000, and column 2 alone
    // gives 0x9000.
    EXPECT_EQ(Resampled(source, 2, 1, ov16g, rfFastLinear), (std::vector<uint8_t>{0x00, 0x40, 0x00, 0x90}));
}

TEST(FastLinear, SubRectangleComputesOnlyThatPart) {
    TOVBitmap source;
    Noise(source, 40, 30);
    const std::vector<uint8_t> full = Resampled(source, 13, 11, ov24RGB, rfFastLinear);
    TOVBitmap dest;
    ASSERT_TRUE(dest.Allocate(13, 11, ov24RGB));
    // Pixels outside DestRect must keep this fill, so an untouched pixel reads 1.
    dest.Fill(0x010101);
    TResampleOptions options;
    // The inside test below treats the fields as left, top, right and bottom, with right and
    // bottom excluded.
    options.DestRect = TOVRect{2, 3, 9, 7};
    Resample(source, dest, rfFastLinear, options);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x) {
            const bool inside = x >= 2 && x < 9 && y >= 3 && y < 7;
            const uint8_t* p = dest.ScanLine(y) + 3 * x;
            if (inside) {
                // Inside pixels must equal the full resample byte for byte, so a partial pass
                // samples at the same positions as the whole image.
                EXPECT_EQ(std::memcmp(p, &full[size_t(y * 13 + x) * 3], 3), 0) << x << "," << y;
            } else {
                EXPECT_EQ(p[0], 1) << x << "," << y;
            }
        }
}

TEST(Resample, OnePixelFillsTheDestination) {
    TOVBitmap source;
    Row(source, ov24RGB, {1, 2, 3});
    for (TResampleFilter f : {rfFastLinear, rfLanczos3, rfBilinear, rfProjectBW}) {
        const std::vector<uint8_t> out = Resampled(source, 3, 2, ov24RGB, f);
        // A 1x1 source repeats its B,G,R = 1,2,3 in every destination pixel, for each filter.
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i % 3 + 1) << int(f);
    }
}

TEST(Resample, EmptySourceLeavesDestinationAlone) {
    TOVBitmap source, dest;
    ASSERT_TRUE(dest.Allocate(2, 2, ov8g));
    dest.Fill(9);
    // A default-constructed bitmap is empty, and the destination keeps its fill of 9.
    Resample(source, dest, rfFastLinear);
    EXPECT_EQ(dest.ScanLine(1)[1], 9);
}

TEST(Interpolation, ExactCases) {
    struct Case { const char* name; TResampleFilter filter; std::vector<uint8_t> in; int width; std::vector<uint8_t> out; };
    // Reducing 10,20,30,40 to two averages pairs: (10 + 20) / 2 = 15 and (30 + 40) / 2 = 35.
    const Case cases[] = {
        {"bilinear enlarging samples at segment ends", rfBilinear, {0, 100}, 4, {50, 100, 100, 100}},
        {"bilinear reducing gives area means", rfBilinear, {10, 20, 30, 40}, 2, {15, 35}},
        {"bicubic reducing gives area means", rfBicubic, {10, 20, 30, 40}, 2, {15, 35}},
        {"bilinear same size copies", rfBilinear, {10, 20, 30, 40}, 4, {10, 20, 30, 40}},
        {"bicubic same size copies", rfBicubic, {10, 20, 30, 40}, 4, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        TOVBitmap source;
        Row(source, ov8g, c.in);
        EXPECT_EQ(Resampled(source, c.width, 1, ov8g, c.filter), c.out) << c.name;
    }
}

TEST(Interpolation, SixteenBitChannels) {
    TOVBitmap source;
    // The second sample is 0x6400 = 25600, stored low byte first.
    Row(source, ov16g, {0x00, 0x00, 0x00, 0x64});
    // 0 and 25600 -> 12800, 25600, 25600, 25600
    EXPECT_EQ(Resampled(source, 4, 1, ov16g, rfBilinear),
              (std::vector<uint8_t>{0x00, 0x32, 0x00, 0x64, 0x00, 0x64, 0x00, 0x64}));
}

TEST(Interpolation, MismatchedFormatsFallBackToTheDefaultFilter) {
    TOVBitmap source;
    ASSERT_TRUE(source.Allocate(4, 1, ov8p));
    for (int i = 0; i < 4; ++i) {
        source.ScanLine(0)[i] = uint8_t(i);
        source.Palette()[size_t(i)] = TRGB{uint8_t(i * 10), uint8_t(i * 10), uint8_t(i * 10)};
    }
    const TResampleFilter saved = GlobalSettings().DefaultResampleFilter();
    // An 8-bit palette source into a 24-bit destination makes rfBilinear fall back to the default
    // filter.
    GlobalSettings().SetDefaultResampleFilter(rfNearest);
    const std::vector<uint8_t> viaDefault = Resampled(source, 3, 1, ov24RGB, rfBilinear);
    const std::vector<uint8_t> nearest = Resampled(source, 3, 1, ov24RGB, rfNearest);
    // When the default is itself rfBilinear, the fallback gives the fast linear result, as the
    // last check shows.
    GlobalSettings().SetDefaultResampleFilter(rfBilinear);  // must not loop
    const std::vector<uint8_t> fast = Resampled(source, 3, 1, ov24RGB, rfBilinear);
    // The saved default is restored before the checks, so later tests see the original setting.
    GlobalSettings().SetDefaultResampleFilter(saved);
    EXPECT_EQ(viaDefault, nearest);
    EXPECT_EQ(fast, Resampled(source, 3, 1, ov24RGB, rfFastLinear));
}

TEST(Interpolation, AlphaKeepsTransparentColourFromBleeding) {
    TOVBitmap source, alpha;
    ASSERT_TRUE(source.Allocate(2, 2, ov24RGB));
    ASSERT_TRUE(alpha.Allocate(2, 2, ov8g));
    for (int y = 0; y < 2; ++y) {
        std::memcpy(source.ScanLine(y), "\x00\x00\xFF\xFF\x00\x00", 6);  // red, blue
        // Column 0 is opaque and column 1 fully transparent.
        alpha.ScanLine(y)[0] = 255;
        alpha.ScanLine(y)[1] = 0;
    }
    TResampleOptions options;
    options.SourceAlpha = &alpha;
    // Column 1's segment ends on the transparent pixel: without alpha it is blue, with alpha the
    // opaque red stands in; columns 2 and 3 lie inside the transparent pixel either way.
    const std::vector<uint8_t> withAlpha = Resampled(source, 4, 4, ov24RGB, rfBilinear, options);
    const std::vector<uint8_t> plain = Resampled(source, 4, 4, ov24RGB, rfBilinear);
    for (int y = 0; y < 4; ++y) {
        // Bytes are B,G,R, so column1 is blue and column1 + 2 is red.
        const size_t column1 = size_t(y * 4 + 1) * 3;
        EXPECT_EQ(withAlpha[column1], 0) << y;
        EXPECT_EQ(withAlpha[column1 + 2], 255) << y;
        EXPECT_EQ(withAlpha[size_t(y * 4) * 3], 0) << y;
        EXPECT_EQ(plain[column1], 255) << y;
        EXPECT_GT(plain[size_t(y * 4) * 3], 0) << y;  // blended
    }
}

TEST(Separable, KernelsAndRadii) {
    struct Case { TResampleFilter f; double x; double value; double radius; };
    const Case cases[] = {
        {rfTriangle, 0.5, 0.5, 1},        {rfTriangle, -1, 0, 1},         {rfHermite, 0.5, 0.5, 1},
        {rfBell, 0, 0.75, 1.5},           {rfBell, 1, 0.125, 1.5},        {rfBSpline, 0, 2.0 / 3, 2},
        {rfBSpline, 1.5, 1.0 / 48, 2},    {rfLanczos3, 0, 1, 3},          {rfLanczos3, 1, 0, 3},
        {rfMitchell, 0, 16.0 / 18, 2},    {rfMitchell, 1, 1.0 / 18, 2},   {rfNearest, 0.5, 1, 1},
        {rfNearest, -0.5, 0, 1},          {rfLinear, -1, 0, 1},           {rfLinear, -0.25, 0.75, 1},
    };
    // Nearest is 1 at +0.5 but 0 at -0.5, so its box is closed on one side only. Values are
    // compared within 1e-12.
    for (const Case& c : cases) {
        EXPECT_NEAR(FilterKernel(c.f, c.x), c.value, 1e-12) << int(c.f) << " at " << c.x;
        EXPECT_EQ(FilterRadius(c.f), c.radius) << int(c.f);
    }
}

TEST(Separable, IntegerWeightsOnAKnownCase) {
    TOVBitmap source;
    Row(source, ov8g, {0, 100});
    // scale (3 - 1) / (2 - 1) = 2; column 1 at 0.5 takes 128/256 of each neighbour
    EXPECT_EQ(Resampled(source, 3, 1, ov8g, rfTriangle), (std::vector<uint8_t>{0, 50, 100}));
    // Lanczos is 0 at every nonzero integer: the ends are the source pixels
    const std::vector<uint8_t> lanczos = Resampled(source, 5, 1, ov8g, rfLanczos3);
    EXPECT_EQ(lanczos.front(), 0);
    EXPECT_EQ(lanczos.back(), 100);
}

TEST(Separable, BandsOnThreadsGiveTheSameResultAsOneBand) {
    TOVBitmap source;
    // Threshold INT64_MAX keeps the work in one band, and 1 splits it. The three filters must give
    // byte-identical output either way.
    Noise(source, 400, 300);  // 120,000 pixels: above the threshold
    const int64_t saved = GlobalSettings().ResampleThreadThreshold();
    for (TResampleFilter f : {rfLanczos3, rfTriangle, rfFastLinear}) {
        GlobalSettings().SetResampleThreadThreshold(INT64_MAX);
        const std::vector<uint8_t> one = Resampled(source, 150, 110, ov24RGB, f);
        GlobalSettings().SetResampleThreadThreshold(1);
        const std::vector<uint8_t> bands = Resampled(source, 150, 110, ov24RGB, f);
        EXPECT_EQ(one, bands) << int(f);
    }
    GlobalSettings().SetResampleThreadThreshold(saved);
}

TEST(Resample, AbortingStopsTheWork) {
    TOVBitmap source;
    Noise(source, 50, 50);
    // The flag is set before the call, so the pixel at row 10, byte 30 keeps its fill of 7.
    std::atomic<bool> aborting{true};
    TResampleOptions options;
    options.Aborting = &aborting;
    for (TResampleFilter f : {rfFastLinear, rfMitchell}) {
        TOVBitmap dest;
        ASSERT_TRUE(dest.Allocate(20, 20, ov24RGB));
        dest.Fill(0x070707);
        Resample(source, dest, f, options);
        EXPECT_EQ(dest.ScanLine(10)[30], 7) << int(f);
    }
}

TEST(Resample, ProgressRisesThroughBothPasses) {
    TOVBitmap source;
    Noise(source, 30, 20);
    std::vector<int> seen;
    TResampleOptions options;
    // Percentages may repeat but must not fall.
    options.OnProgress = [&](int p) { seen.push_back(p); };
    Resampled(source, 10, 10, ov24RGB, rfFastLinear, options);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 98);  // 20 + 10 rows: trunc(30 * 100 / 30.5)
}

TEST(Projection, ThinLinesSurviveStrongReduction) {
    struct Case { TResampleFilter f; uint32_t paper; uint8_t ink; uint8_t expectPaper, expectLine; };
    const Case cases[] = {{rfProjectBW, 0xFFFFFF, 0, 1, 0}, {rfProjectWB, 0x000000, 255, 0, 1}};
    for (const Case& c : cases)
        for (int line : {0, 37, 99}) {
            TOVBitmap page;
            ASSERT_TRUE(page.Allocate(100, 100, ov24RGB));
            page.Fill(c.paper);
            // A single one-pixel row of ink, placed at the top, the middle or the bottom.
            std::memset(page.ScanLine(line), c.ink, 300);  // one row of ink
            TOVBitmap dest;
            ASSERT_TRUE(dest.Allocate(7, 7, ov24RGB));
            Resample(page, dest, c.f);
            // Projection output becomes ov1g although the destination was allocated as 24-bit.
            ASSERT_EQ(dest.PixelFormat(), ov1g);
            int inkRows = 0;
            for (int y = 0; y < 7; ++y) {
                // 0xFE keeps the seven leading bits, the seven pixels of the row, leading bit
                // first; bit 0 is padding.
                const uint8_t bits = dest.ScanLine(y)[0] & 0xFE;
                // A row counts as ink only when all seven bits show the line's value. Every other
                // row must be all paper: set bits for BW, clear bits for WB.
                if (bits == (c.expectLine ? 0xFE : 0)) ++inkRows;
                else EXPECT_EQ(bits, c.expectPaper ? 0xFE : 0) << "line " << line << " row " << y;
            }
            // The line must survive a 100-to-7 reduction at each of the three positions.
            EXPECT_GE(inkRows, 1) << "line " << line;
        }
}

TEST(Stretch, ReplicatesPixelsKeepingTheFormat) {
    TOVBitmap source, dest;
    Row(source, ov8g, {1, 2});
    ASSERT_TRUE(dest.Allocate(4, 2, ov24RGB));
    // Each pixel is doubled across and down, and the destination takes the source's ov8g format.
    Stretch(source, dest);
    EXPECT_EQ(dest.PixelFormat(), ov8g);
    EXPECT_EQ(Bytes(dest, 1), (std::vector<uint8_t>{1, 1, 2, 2}));
}

}  // namespace

TEST(ResampleRounding, TheInlineRoundingIsNearbyint) {
    // The default rounding mode sends halves to the even neighbour, so 0.5 gives 0 and 2.5 gives
    // 2. The list adds a value just below 0.5 and very large magnitudes, where halves no longer
    // fit in a double's fraction.
    for (double v : {0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994, 254.5, 255.49, -7.5, 1e15 + 0.5, 2.5e15 + 0.5,
                     4503599627370497.0, -9e18, 1e300})
        EXPECT_EQ(resample::Round(v), std::nearbyint(v)) << v;
}
