// The GIF reader, its LZW decoder and the frame composition, over files written byte by byte.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "codecs/gif_composer.h"
#include "codecs/gif_lzw_decoder.h"
#include "codecs/gif_reader.h"
#include "core/stream.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"
#include "gif_test_files.h"

namespace {

const TGifColour kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};
const std::vector<TGifColour> kFour = {kBlack, kRed, kGreen, kBlue};

struct TGifRun {
    TOVBitmap Bitmap;
    TIOParams Params;
    std::atomic<bool> Aborting{false};
    TOVError Failure;
    std::string& Error = Failure.Message;  // why the reader failed
    TProgressRec Progress;
    std::unique_ptr<TOVBitmap> Mask;
    int Frames = 0;
    TGifRun() {
        Progress.AbortingFlag = &Aborting;
        Progress.Error = &Failure;
    }
    // One frame alone, as ReadGif gives it.
    void ReadFrame(const TBytes& gif, int index = 0) {
        TOVMemoryViewStream stream(gif.data(), int64_t(gif.size()));
        Params.ImageIndex = index;
        ReadGif(stream, Bitmap, Frames, false, &Mask, false, Progress, Params);
    }
    // The composed image of a frame, as the format table's reader gives it.
    void Compose(const TBytes& gif, int index = 0) {
        TOVMemoryViewStream stream(gif.data(), int64_t(gif.size()));
        Aborting = false;
        Params.ImageIndex = index;
        ComposeGif(stream, Bitmap, Params, Progress);
    }
};

// Indices decoded from LZW codes into a width x height buffer that starts as 9s.
std::vector<uint8_t> Decode(const TBytes& data, int minCodeSize, int width, int height, bool interlaced,
                            TLzwResult* result = nullptr) {
    std::vector<uint8_t> out(size_t(width * height), 9);
    const TLzwResult r = DecodeLzwData(data.data(), data.size(), minCodeSize, out.data(), width, height, interlaced);
    if (result) *result = r;
    return out;
}

// "RGB" letters of a composed ov24RGB row, "." where the alpha is 0.
std::string Row(TOVBitmap& bitmap, int y = 0) {
    std::string s;
    TOVBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr;
    for (int x = 0; x < bitmap.Width(); ++x) {
        const uint8_t* p = bitmap.ScanLine(y) + 3 * x;
        if (alpha && alpha->ScanLine(y)[x] == 0) s += '.';
        else if (p[2] == 255 && p[1] == 0 && p[0] == 0) s += 'R';
        else if (p[1] == 255 && p[2] == 0 && p[0] == 0) s += 'G';
        else if (p[0] == 255 && p[1] == 0 && p[2] == 0) s += 'B';
        else if (p[0] == 0 && p[1] == 0 && p[2] == 0) s += 'K';
        else s += '?';
    }
    return s;
}

}  // namespace

TEST(GifLzw, CodeSequences) {
    // Minimum code size 2: clear 4, end 5, first free code 6, codes of 3 bits until code 8.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> codes;
        std::vector<uint8_t> expected;  // 6 pixels, 9 = untouched
        TLzwResult result;
    };
    const Case cases[] = {
        {"repeated strings, then wider codes", {{4, 3}, {0, 3}, {6, 3}, {7, 3}, {5, 4}}, {0, 0, 0, 0, 0, 0}, TLzwResult::Decoded},
        {"no leading clear code", {{0, 3}, {6, 3}, {7, 3}, {5, 4}}, {0, 0, 0, 0, 0, 0}, TLzwResult::Decoded},
        {"table entries", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {3, 4}, {5, 4}}, {1, 2, 1, 2, 3, 9}, TLzwResult::Decoded},
        {"new code after widening", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {8, 4}, {5, 4}}, {1, 2, 1, 2, 1, 2}, TLzwResult::Decoded},
        {"early end of data", {{4, 3}, {3, 3}}, {3, 9, 9, 9, 9, 9}, TLzwResult::Decoded},
        {"clear codes in a row", {{4, 3}, {4, 3}, {4, 3}, {2, 3}, {5, 3}}, {2, 9, 9, 9, 9, 9}, TLzwResult::Decoded},
        {"clear in the middle", {{4, 3}, {1, 3}, {1, 3}, {4, 3}, {2, 3}, {6, 3}, {5, 3}}, {1, 1, 2, 2, 2, 9}, TLzwResult::Decoded},
        {"code beyond the table", {{4, 3}, {0, 3}, {7, 3}, {5, 3}}, {0, 9, 9, 9, 9, 9}, TLzwResult::Unreadable},
        {"clear then end, more data", {{4, 3}, {5, 3}, {0, 8}, {0, 8}}, {9, 9, 9, 9, 9, 9}, TLzwResult::Unreadable},
        {"clear then end", {{4, 3}, {5, 3}}, {9, 9, 9, 9, 9, 9}, TLzwResult::Decoded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLzwResult result;
        EXPECT_EQ(Decode(PackCodes(c.codes), 2, 3, 2, false, &result), c.expected);
        EXPECT_EQ(result, c.result);
    }
}

// Minimum code sizes outside 2-8, as giflib, ImageMagick and browsers read them: size 1 (clear 2,
// end 3, codes of 2 bits that widen to 3 after the first one) and size 11 (12-bit codes from the
// start); 12 would need 13-bit codes and stays refused.
TEST(GifLzw, CodeSizesOneAndEleven) {
    struct Case {
        const char* name;
        int minCodeSize;
        std::vector<std::pair<int, int>> codes;
        std::vector<uint8_t> expected;  // 6 pixels, 9 = untouched
    };
    const Case cases[] = {
        {"size 1: one pixel", 1, {{2, 2}, {1, 2}, {3, 3}}, {1, 9, 9, 9, 9, 9}},
        {"size 1: table entries", 1, {{2, 2}, {1, 2}, {0, 3}, {4, 3}, {5, 3}, {3, 3}}, {1, 0, 1, 0, 0, 1}},
        {"size 11: data ends before the pixels", 11, {{2048, 12}, {3, 12}, {1, 12}, {2049, 12}}, {3, 1, 9, 9, 9, 9}},
        {"size 12: refused", 12, {{4096, 13}, {1, 13}}, {9, 9, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(PackCodes(c.codes), c.minCodeSize, 6, 1, false), c.expected);
    }
    // Through the reader: a 1x1 frame of size 1, and a 100x100 frame of size 11 that gives two pixels.
    TGifRun one;
    one.Compose(TGifWriter(1, 1, kFour).Frame(0, 0, 1, 1, 1, PackCodes({{2, 2}, {1, 2}, {3, 3}})).Finish());
    EXPECT_FALSE(one.Aborting) << one.Error;
    EXPECT_EQ(Row(one.Bitmap), "R");
    TGifRun eleven;
    eleven.Compose(TGifWriter(100, 100, kFour).Frame(0, 0, 100, 100, 11, PackCodes({{2048, 12}, {3, 12}, {1, 12}, {2049, 12}})).Finish());
    EXPECT_FALSE(eleven.Aborting) << eleven.Error;
    EXPECT_EQ(Row(eleven.Bitmap).substr(0, 2), "BR");
}

TEST(GifLzw, LongDataWithAndWithoutLeadingClear) {
    std::vector<uint8_t> indices(5000);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t((i * 37 + i / 100) % 256);
    for (bool clear : {true, false}) {
        TLzwResult result;
        EXPECT_EQ(Decode(EncodeLiterals(indices, 8, clear), 8, 100, 50, false, &result), indices);
        EXPECT_EQ(result, TLzwResult::Decoded);
    }
}

TEST(GifLzw, FullTableKeepsTwelveBitCodes) {
    // One pixel value repeated: the strings grow by one each code until the table is full.
    std::vector<std::pair<int, int>> codes = {{4, 3}, {1, 3}};
    int nextFree = 6, width = 3, pixels = 1;
    for (int code = 6; pixels < 20000; ++code) {
        const int c = std::min(code, 4095);
        codes.push_back({c, width});
        pixels += c - 4;  // string of code c (>= 6) has c - 4 pixels here
        if (nextFree < 4096) ++nextFree;
        if (nextFree == (1 << width) && width < 12) ++width;
    }
    std::vector<uint8_t> out(size_t(pixels), 0);
    TBytes data = PackCodes(codes);
    EXPECT_EQ(DecodeLzwData(data.data(), data.size(), 2, out.data(), pixels, 1, false), TLzwResult::Decoded);
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), pixels);
}

TEST(GifLzw, InterlacedRowsComeInFourPasses) {
    const std::vector<uint8_t> stored = {0, 1, 2, 3, 4, 5, 6, 7};  // one pixel per row, in file order
    // Rows 0 | 4 | 2 6 | 1 3 5 7.
    EXPECT_EQ(Decode(EncodeLiterals(stored, 3), 3, 1, 8, true), (std::vector<uint8_t>{0, 4, 2, 5, 1, 6, 3, 7}));
    EXPECT_EQ(Decode(EncodeLiterals({1, 2, 3}, 2), 2, 3, 1, true), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Decode(EncodeLiterals({1, 2, 3, 0, 1, 2}, 2), 2, 2, 3, true), (std::vector<uint8_t>{1, 2, 1, 2, 3, 0}));
}

TEST(GifReader, FrameParametersAndColours) {
    const TBytes gif = TGifWriter(5, 4, kFour, 2, 49)
                           .Comment("made here")
                           .Control(1, 3, 25)
                           .Indices(1, 2, 4, 1, {1, 2, 3, 0})
                           .Frame(0, 0, 1, 1, 2, EncodeLiterals({0}, 2), {}, true)
                           .Finish();
    TGifRun run;
    run.ReadFrame(gif);
    ASSERT_FALSE(run.Aborting) << run.Error;
    EXPECT_EQ(run.Frames, 2);
    EXPECT_EQ(run.Params.ImageCount, 2);
    EXPECT_EQ(run.Params.GIF_Signature, "GIF89a");
    EXPECT_EQ(run.Params.GIF_ScreenWidth, 5);
    EXPECT_EQ(run.Params.GIF_ScreenHeight, 4);
    EXPECT_EQ(run.Params.GIF_AspectRatio, 49);
    EXPECT_EQ(run.Params.GIF_BackgroundColor, TColor(0x00FF00));  // green in 0x00BBGGRR
    EXPECT_EQ(run.Params.GIF_TransparentColor, TColor(0xFF0000));  // blue
    EXPECT_TRUE(run.Params.GIF_HasTransparency);
    EXPECT_EQ(run.Params.GIF_Delay, 25);
    EXPECT_EQ(run.Params.GIF_Disposal, 1);
    EXPECT_EQ(run.Params.GIF_Left, 1);
    EXPECT_EQ(run.Params.GIF_Top, 2);
    EXPECT_FALSE(run.Params.GIF_IsInterlaced);
    EXPECT_EQ(run.Params.BitsPerSample, 2);
    EXPECT_EQ(run.Params.ColorMap.size(), 4u);
    EXPECT_EQ(run.Params.GIF_CommentList, (std::vector<std::string>{"made here"}));
    ASSERT_EQ(run.Bitmap.PixelFormat(), ov24RGB);
    EXPECT_EQ(Row(run.Bitmap), "RGBK");
    ASSERT_TRUE(run.Mask);
    EXPECT_EQ(run.Mask->ScanLine(0)[2], 0);
    EXPECT_EQ(run.Mask->ScanLine(0)[1], 255);

    TGifRun second;
    second.ReadFrame(gif, 1);
    EXPECT_TRUE(second.Params.GIF_IsInterlaced);
    EXPECT_FALSE(second.Params.GIF_HasTransparency);  // the control block belonged to frame 0
    EXPECT_EQ(second.Params.GIF_Disposal, 0);
    EXPECT_FALSE(second.Mask);
}

TEST(GifReader, TwoColourFramesByPalette) {
    struct Case {
        const char* name;
        std::vector<TGifColour> table;
        bool native;
        TOVPixelFormat format;
    };
    const Case cases[] = {
        {"black, white", {kBlack, kWhite}, false, ov1g},
        {"black, white, native", {kBlack, kWhite}, true, ov1g},
        {"white, black", {kWhite, kBlack}, false, ov24RGB},
        {"white, black, native", {kWhite, kBlack}, true, ov8p},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBytes gif = TGifWriter(9, 1, c.table).Indices(0, 0, 9, 1, {1, 0, 1, 1, 0, 0, 0, 0, 1}).Finish();
        TGifRun run;
        run.Params.NativePixelFormat = c.native;
        run.ReadFrame(gif);
        ASSERT_FALSE(run.Aborting);
        ASSERT_EQ(run.Bitmap.PixelFormat(), c.format);
        if (c.format == ov1g) {
            EXPECT_EQ(run.Bitmap.ScanLine(0)[0], 0xB0);
            EXPECT_EQ(run.Bitmap.ScanLine(0)[1], 0x80);
        } else if (c.format == ov8p) {
            EXPECT_EQ(run.Bitmap.ScanLine(0)[0], 1);
            EXPECT_EQ(run.Bitmap.PaletteUsed(), 2);
            EXPECT_EQ(run.Bitmap.Palette()[1], (TRGB{0, 0, 0}));
        } else {
            EXPECT_EQ(Row(run.Bitmap), "K?KK????K");  // white shows as '?'
        }
    }
}

TEST(GifReader, DamagedFilesFailOrDecodeWithoutReadingOutOfBounds) {
    const TBytes good = TGifWriter(4, 2, kFour).Control(0, 1).Indices(0, 0, 4, 2, {1, 2, 3, 0, 1, 2, 3, 0}).Finish();
    const size_t dataStart = good.size() - 5;  // two bytes into the image data: five codes
    struct Case {
        const char* name;
        TBytes gif;
        bool aborting;
    };
    const Case cases[] = {
        {"no signature", TBytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, true},
        {"header only", TBytes(good.begin(), good.begin() + 13), true},
        {"ends after the colour table", TBytes(good.begin(), good.begin() + 13 + 12), true},
        {"cut inside the image data", TBytes(good.begin(), good.begin() + long(dataStart)), false},
        {"no trailer", TBytes(good.begin(), good.end() - 1), false},
        {"code size 12", TGifWriter(2, 1, kFour).Frame(0, 0, 2, 1, 12, {0xFF, 0xFF}).Finish(), true},
        // A code beyond the table after one pixel: that pixel is shown (below); before any, refused.
        {"code beyond the table", TGifWriter(2, 1, kFour).Frame(0, 0, 2, 1, 2, PackCodes({{4, 3}, {0, 3}, {7, 3}})).Finish(), false},
        {"nothing decodable", TGifWriter(2, 1, kFour).Frame(0, 0, 2, 1, 2, PackCodes({{4, 3}, {5, 3}, {1, 3}, {1, 3}})).Finish(), true},
        {"frame past the screen", TGifWriter(2, 2, kFour).Indices(60000, 60000, 2, 1, {1, 2}).Finish(), false},
        {"no colour table", TGifWriter(2, 1, {}).Indices(0, 0, 2, 1, {1, 3}).Finish(), false},
        {"empty frame", TGifWriter(2, 1, kFour).Indices(0, 0, 0, 0, {}).Finish(), true},
        {"frame that is not there", TGifWriter(2, 1, kFour).Finish(), true},
        // Wider than 65,000 with under 2,000 bytes left: refused unless it is a black and white frame.
        {"implausibly wide", TGifWriter(2, 1, kFour).Indices(0, 0, 65001, 1, {1, 2}).Finish(), true},
        {"wide black and white", TGifWriter(2, 1, {kBlack, kWhite}).Indices(0, 0, 65001, 1, {1, 0}).Finish(), false},
        // More pixels than the rest of the file could ever fill (a code gives at most 4096).
        {"frame far larger than its data", TGifWriter(4, 4, kFour).Indices(0, 0, 16000, 16000, {1, 2}).Finish(), true},
        // Found by fuzzing: 142 bytes whose frame claims 16172 x 48774 pixels took 4 GB and 40 s.
        {"fuzzed frame of 16172 x 48774",
         TBytes{
         0x47, 0x49, 0x46, 0x89, 0x50, 0x02, 0x00, 0x01, 0x48, 0xAF, 0xA4, 0x71, 0x00, 0x00, 0xFF, 0xFC, 0xFC, 0xFC,
         0xFC, 0xFC, 0xFC, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
         0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x04, 0x00, 0x00, 0x00, 0xD9, 0x6E, 0xB2, 0x7F, 0x74,
         0x45, 0x58, 0x74, 0x00, 0x00, 0x00, 0x04, 0x67, 0x41, 0x4D, 0x41, 0x00, 0x01, 0x86, 0xA0, 0x3B, 0xE8, 0x96,
         0x5F, 0x00, 0x00, 0x00, 0x02, 0x62, 0x4B, 0x47, 0x44, 0x00, 0x00, 0xAA, 0x8D, 0x23, 0x32, 0x00, 0x00, 0x00,
         0x35, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xFC, 0xCF, 0xC0, 0xC0, 0x01, 0x85, 0x9C, 0x68, 0x34, 0x31,
         0x22, 0x9C, 0x2C, 0xDF, 0x19, 0x28, 0x03, 0x2C, 0x3F, 0x86, 0xBE, 0x27, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFD,
         0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xA3, 0x61, 0x30, 0x1A, 0x06, 0x54, 0x31, 0x60, 0x34, 0x10},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGifRun frame;
        frame.ReadFrame(c.gif);
        EXPECT_EQ(bool(frame.Aborting), c.aborting) << frame.Error;
        EXPECT_EQ(frame.Error.empty(), !c.aborting);
        TGifRun composed;
        composed.Compose(c.gif);
        EXPECT_EQ(bool(composed.Aborting), c.aborting);
    }
    TGifRun cut;
    cut.ReadFrame(TBytes(good.begin(), good.begin() + long(dataStart)));
    EXPECT_EQ(Row(cut.Bitmap, 0), "RGBK");  // the rest keeps index 0
    TGifRun noTable;
    noTable.ReadFrame(cases[9].gif);
    EXPECT_EQ(Row(noTable.Bitmap), "KK");
}

TEST(GifComposition, FramesWhoseDataBreaksOffShowWhatWasDecoded) {
    // Frame 2 draws blue over red, but its data turns unreadable after one pixel (a code beyond
    // the table), or goes on with more codes after all of its pixels and an end code.
    const TBytes broken = TGifWriter(4, 1, kFour)
                              .Indices(0, 0, 4, 1, {1, 1, 1, 1})
                              .Frame(0, 0, 4, 1, 2, PackCodes({{4, 3}, {3, 3}, {7, 3}}))
                              .Finish();
    const TBytes extra = TGifWriter(2, 1, kFour)
                             .Indices(0, 0, 2, 1, {1, 1})
                             .Frame(0, 0, 2, 1, 2, PackCodes({{4, 3}, {3, 3}, {3, 3}, {4, 3}, {5, 3}, {1, 3}, {1, 3}}))
                             .Finish();
    const struct {
        const char* name;
        const TBytes& gif;
        const char* row;
    } cases[] = {{"broken after one pixel", broken, "BRRR"}, {"codes past the last pixel", extra, "BB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGifRun run;
        run.Compose(c.gif, 1);
        ASSERT_FALSE(run.Aborting) << run.Error;
        EXPECT_EQ(Row(run.Bitmap), c.row);  // what lies below the unreached pixels stays
        EXPECT_EQ(run.Params.GIF_WarningCount, 1);
    }
    // The frame alone: the pixels not reached are transparent.
    TGifRun raw;
    raw.Params.GIF_RawFrame = true;
    raw.Compose(broken, 1);
    ASSERT_FALSE(raw.Aborting) << raw.Error;
    EXPECT_EQ(Row(raw.Bitmap), "B...");
}

TEST(GifReader, CountsFrames) {
    const TBytes gif = TGifWriter(2, 1, kFour).Indices(0, 0, 2, 1, {1, 2}).Indices(0, 0, 1, 1, {3}).Indices(1, 0, 1, 1, {0}).Finish();
    TOVMemoryViewStream stream(gif.data(), int64_t(gif.size()));
    EXPECT_EQ(CountGifFrames(stream), 3);
    EXPECT_EQ(stream.Position(), 0);
}

namespace {

// Screen of 4 x 1: frame 0 all red, frame 1 green and a transparent pixel at 1..2, frame 2 blue at 2.
TBytes Animation(int disposal0, int disposal1, int disposal2 = 1) {
    return TGifWriter(4, 1, kFour)
        .Control(disposal0)
        .Indices(0, 0, 4, 1, {1, 1, 1, 1})
        .Control(disposal1, 3)
        .Indices(1, 0, 2, 1, {2, 3})
        .Control(disposal2)
        .Indices(2, 0, 1, 1, {3})
        .Finish();
}

}  // namespace

TEST(GifComposition, DisposalMethods) {
    struct Case {
        const char* name;
        TBytes gif;
        const char* frames[3];
    };
    const Case cases[] = {
        {"keep", Animation(1, 1), {"RRRR", "RGRR", "RGBR"}},
        {"unspecified keeps too", Animation(0, 0), {"RRRR", "RGRR", "RGBR"}},
        {"background after frame 0", Animation(2, 1), {"RRRR", ".G..", ".GB."}},
        {"background after frame 1", Animation(1, 2), {"RRRR", "RGRR", "R.BR"}},
        {"previous after frame 1", Animation(1, 3), {"RRRR", "RGRR", "RRBR"}},
        {"previous twice in a row", Animation(1, 3, 3), {"RRRR", "RGRR", "RRBR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) {
            TGifRun run;
            run.Compose(c.gif, i);
            ASSERT_FALSE(run.Aborting) << run.Error;
            EXPECT_EQ(Row(run.Bitmap), c.frames[i]) << "frame " << i;
            EXPECT_EQ(run.Params.ImageIndex, i);
            EXPECT_EQ(run.Params.ImageCount, 3);
            EXPECT_EQ(run.Params.GIF_Left, 0);
            EXPECT_EQ(run.Params.GIF_Disposal, 2);
        }
    }
}

TEST(GifComposition, RestoringAfterTwoPreviousDisposals) {
    // Frame 3 goes back to the canvas before frame 2, which itself had frame 1 removed.
    const TBytes gif = TGifWriter(4, 1, kFour)
                           .Control(1)
                           .Indices(0, 0, 4, 1, {1, 1, 1, 1})
                           .Control(3)
                           .Indices(1, 0, 1, 1, {2})
                           .Control(3)
                           .Indices(2, 0, 1, 1, {3})
                           .Control(1)
                           .Indices(3, 0, 1, 1, {0})
                           .Finish();
    const char* expected[4] = {"RRRR", "RGRR", "RRBR", "RRRK"};
    for (int i = 0; i < 4; ++i) {
        TGifRun run;
        run.Compose(gif, i);
        EXPECT_EQ(Row(run.Bitmap), expected[i]) << "frame " << i;
    }
}

TEST(GifComposition, FramesLargerThanOrOutsideTheScreen) {
    const TBytes gif = TGifWriter(2, 1, kFour)
                           .Indices(0, 0, 2, 1, {1, 1})
                           .Indices(0, 0, 3, 1, {2, 2, 2})
                           .Indices(2, 0, 2, 1, {3, 3})
                           .Indices(65000, 0, 1, 1, {3})
                           .Finish();
    const char* expected[4] = {"RR", "GGG", "GGB", "GGB"};
    for (int i = 0; i < 4; ++i) {
        TGifRun run;
        run.Compose(gif, i);
        ASSERT_FALSE(run.Aborting) << run.Error;
        EXPECT_EQ(Row(run.Bitmap), expected[i]) << "frame " << i;
    }
}

TEST(GifComposition, AHugeLogicalScreenCostsOnlyWhatItsFramesCover) {
    // A few bytes claiming 12534 x 29696 pixels: the canvas covers the frames, with a warning.
    const TBytes small = TGifWriter(12534, 29696, kFour)
                             .Indices(5, 7, 2, 1, {1, 1})
                             .Indices(6, 7, 2, 2, {2, 2, 3, 3})
                             .Finish();
    TGifRun clipped;
    clipped.Compose(small, 1);
    ASSERT_FALSE(clipped.Aborting) << clipped.Error;
    EXPECT_EQ(clipped.Bitmap.Width(), 3);
    EXPECT_EQ(clipped.Bitmap.Height(), 2);
    EXPECT_EQ(Row(clipped.Bitmap), "RGG");
    EXPECT_EQ(clipped.Params.GIF_WarningCount, 1);
    // Frames at opposite corners of it would still need the whole screen: refused.
    const TBytes spread = TGifWriter(12534, 29696, kFour)
                              .Indices(0, 0, 1, 1, {1})
                              .Indices(12533, 29695, 1, 1, {2})
                              .Finish();
    TGifRun refused;
    refused.Compose(spread, 1);
    EXPECT_TRUE(refused.Aborting);
    EXPECT_EQ(refused.Error, "GIF logical screen is too large");
    // Stray bytes between blocks are passed over by the reader, so also by the cover: found by
    // fuzzing, where a stray byte let a 34744 x 31072 screen cost 8 GB and 22 s.
    TBytes stray = TGifWriter(34744, 31072, kFour).Indices(5, 7, 2, 1, {1, 1}).Finish();
    stray.insert(stray.begin() + 13 + 12, {0x00, 0x49, 0x44});
    TGifRun strayRun;
    strayRun.Compose(stray, 0);
    ASSERT_FALSE(strayRun.Aborting) << strayRun.Error;
    EXPECT_EQ(strayRun.Bitmap.Width(), 2);
    EXPECT_EQ(strayRun.Bitmap.Height(), 1);
    // No frame at all: nothing to allocate a screen for.
    TGifRun frameless;
    frameless.Compose(TBytes(stray.begin(), stray.begin() + 13 + 12 + 3), 0);
    EXPECT_TRUE(frameless.Aborting);
    EXPECT_EQ(frameless.Error, "GIF logical screen is too large");
    // A screen within the bound but a frame far taller than it: the canvas it would grow to is
    // refused too (found by fuzzing: a 209-byte file grew a 40605 x 208 screen to 2 GB).
    std::vector<uint8_t> column(16480, 1);
    TGifRun tall;
    tall.Compose(TGifWriter(40605, 208, kFour).Indices(0, 0, 1, 1, {1}).Indices(0, 0, 1, 16480, column).Finish(), 1);
    EXPECT_TRUE(tall.Aborting);
    EXPECT_EQ(tall.Error, "GIF logical screen is too large");
    // An ordinary screen keeps its size and has no warning.
    TGifRun plain;
    plain.Compose(TGifWriter(4, 3, kFour).Indices(0, 0, 1, 1, {1}).Indices(1, 1, 1, 1, {2}).Finish(), 1);
    EXPECT_EQ(plain.Bitmap.Width(), 4);
    EXPECT_EQ(plain.Params.GIF_WarningCount, 0);
}

TEST(GifComposition, SingleFramesAndRawFrames) {
    const TBytes single = TGifWriter(4, 1, kFour).Control(0, 0).Indices(1, 0, 2, 1, {0, 1}).Finish();
    TGifRun one;
    one.Compose(single);
    EXPECT_EQ(Row(one.Bitmap), ".R");  // the frame alone, not the screen
    const TBytes gif = Animation(1, 1);
    TGifRun raw;
    raw.Params.GIF_RawFrame = true;
    raw.Compose(gif, 1);
    EXPECT_EQ(Row(raw.Bitmap), "G.");
    EXPECT_EQ(raw.Params.GIF_Left, 1);
}

TEST(GifComposition, CommentsAreListedOnceWhateverTheFrame) {
    const TBytes gif = TGifWriter(2, 1, kFour)
                           .Comment("first")
                           .Indices(0, 0, 2, 1, {1, 1})
                           .Comment("second")
                           .Indices(0, 0, 1, 1, {2})
                           .Indices(1, 0, 1, 1, {3})
                           .Finish();
    const std::vector<std::string> both = {"first", "second"};
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "one frame at a time");
        TGifRun run;
        if (playing) run.Params.GIF_FrameCache = std::make_shared<TOVGifFrameCache>();
        for (int i : {0, 1, 2, 2}) {
            run.Params.GIF_CommentList.clear();  // as the front end does before every load
            run.Compose(gif, i);
            EXPECT_EQ(run.Params.GIF_CommentList, both) << "frame " << i;
        }
    }
}

TEST(GifComposition, PlayingDecodesOneFramePerStep) {
    const TBytes gif = Animation(1, 3, 2);
    const char* expected[3] = {"RRRR", "RGRR", "RRBR"};
    TGifRun playing;
    auto cache = std::make_shared<TOVGifFrameCache>();
    playing.Params.GIF_FrameCache = cache;
    for (int i = 0; i < 3; ++i) {
        playing.Compose(gif, i);
        EXPECT_EQ(Row(playing.Bitmap), expected[i]);
        EXPECT_EQ(cache->FramesDecoded(), i + 1);
    }
    playing.Compose(gif, 2);  // the same frame again
    EXPECT_EQ(cache->FramesDecoded(), 3);
    EXPECT_EQ(Row(playing.Bitmap), "RRBR");
    EXPECT_EQ(playing.Params.GIF_Delay, 0);
    playing.Compose(gif, 1);  // backwards: from frame 0 again
    EXPECT_EQ(cache->FramesDecoded(), 5);
    EXPECT_EQ(Row(playing.Bitmap), "RGRR");

    // Another file with the same cache starts from its own frame 0.
    const TBytes other = Animation(2, 1);
    playing.Compose(other, 2);
    EXPECT_EQ(Row(playing.Bitmap), ".GB.");
    EXPECT_EQ(cache->FramesDecoded(), 8);
}

TEST(GifComposition, TheRepeatCountIsReadWhateverTheFrame) {
    struct Case {
        const char* what;
        TBytes gif;
        int expected;
    } cases[] = {
        {"no extension: once", TGifWriter(1, 1, kFour).Indices(0, 0, 1, 1, {1}).Indices(0, 0, 1, 1, {2}).Finish(), 1},
        {"for ever", TGifWriter(1, 1, kFour).Loop(0).Indices(0, 0, 1, 1, {1}).Indices(0, 0, 1, 1, {2}).Finish(), 0},
        {"three times", TGifWriter(1, 1, kFour).Loop(3).Indices(0, 0, 1, 1, {1}).Indices(0, 0, 1, 1, {2}).Finish(), 3},
        {"the older name", TGifWriter(1, 1, kFour).Loop(5, "ANIMEXTS1.0").Indices(0, 0, 1, 1, {1}).Finish(), 5},
        {"another application's", TGifWriter(1, 1, kFour).Loop(7, "XMP DataXMP").Indices(0, 0, 1, 1, {1}).Finish(), 1},
        // After a frame (some writers put it there): still read by a walk from the start.
        {"late", TGifWriter(1, 1, kFour).Indices(0, 0, 1, 1, {1}).Loop(2).Indices(0, 0, 1, 1, {2}).Finish(), 2},
    };
    for (const Case& c : cases) {
        for (bool playing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (playing ? ", playing" : ""));
            TGifRun run;
            if (playing) run.Params.GIF_FrameCache = std::make_shared<TOVGifFrameCache>();
            for (int i : {0, 1, 0, 1}) {
                run.Params.GIF_LoopCount = 99;  // a value left by another file
                run.Compose(c.gif, std::min(i, run.Params.ImageCount > 0 ? run.Params.ImageCount - 1 : 0));
                ASSERT_FALSE(run.Aborting) << run.Error;
                EXPECT_EQ(run.Params.GIF_LoopCount, c.expected) << "frame " << i;
            }
        }
    }
    // A truncated extension ends the walk without reading past the data.
    TBytes cut = TGifWriter(1, 1, kFour).Loop(4).Finish(false);
    cut.resize(cut.size() - 3);
    TGifRun run;
    run.Compose(cut, 0);
    EXPECT_TRUE(run.Aborting);
}

TEST(GifComposition, DamagedBytesNeverCrash) {
    const TBytes gif = TGifWriter(6, 3, kFour)
                           .Control(2, 1)
                           .Indices(0, 0, 6, 3, std::vector<uint8_t>(18, 2))
                           .Control(3, 0)
                           .Frame(1, 1, 4, 2, 2, EncodeLiterals({1, 2, 3, 1, 2, 3, 0, 1}, 2), kFour, true)
                           .Indices(2, 0, 3, 3, std::vector<uint8_t>(9, 3))
                           .Finish();
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 600; ++round) {
        TBytes damaged = gif;
        for (int k = 0; k < 1 + round % 3; ++k) damaged[next() % damaged.size()] = uint8_t(next());
        if (round % 5 == 0) damaged.resize(next() % damaged.size());
        TGifRun run;
        if (round % 3 == 0) run.Params.GIF_FrameCache = std::make_shared<TOVGifFrameCache>();
        for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(run.Compose(damaged, i));
    }
}
