// The thumbnail cache's parts alone: where its folder is, the flags of a key, and the codec that
// refuses damaged bytes.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "thumbnails/thumbnail_cache.h"
#include "thumbnails/thumbnail_codec.h"

// The folder is worked out from the environment, so the test sets HOME and XDG_CACHE_HOME itself.
// An absolute XDG_CACHE_HOME gets the quorvix folder under it; a relative or unset one falls back
// to HOME/.cache.
TEST(ThumbnailCacheFolder, FollowsXdgCacheHomeWhenAbsolute) {
    const char* savedXdg = std::getenv("XDG_CACHE_HOME");
    const char* savedHome = std::getenv("HOME");
    // The values are copied into strings because setenv may invalidate the pointers getenv
    // returned.
    const std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CACHE_HOME", "/var/cache/someone", 1);
    EXPECT_EQ(TOVThumbnailCache::DefaultFolder(), "/var/cache/someone/quorvix");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
    EXPECT_EQ(TOVThumbnailCache::DefaultFolder(), "/home/someone/.cache/quorvix");
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(TOVThumbnailCache::DefaultFolder(), "/home/someone/.cache/quorvix");
    if (savedXdg) ::setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
    if (savedHome) ::setenv("HOME", home.c_str(), 1);
}

// A default request gives no flags, and each of the three booleans adds its own bit; clearing one
// removes only that bit.
TEST(ThumbnailCacheKey, FlagsOfARequest) {
    TOVThumbRequest request;
    EXPECT_EQ(ThumbKeyFlags(request), 0);
    request.AdjustOrientation = request.AllowEmbedded = request.Enlarge = true;
    EXPECT_EQ(ThumbKeyFlags(request), kThumbKeyOriented | kThumbKeyEmbedded | kThumbKeyEnlarged);
    request.AllowEmbedded = false;
    EXPECT_EQ(ThumbKeyFlags(request), kThumbKeyOriented | kThumbKeyEnlarged);
}

TEST(ThumbnailCodec, DamagedBytesAreRefused) {
    TOVBitmap picture;
    // A 40 x 30 gradient whose rows hold 40 * 3 bytes, each x * 2 + y cut to a byte.
    ASSERT_TRUE(picture.Allocate(40, 30, ov24RGB));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40 * 3; ++x) picture.ScanLine(y)[x] = uint8_t(x * 2 + y);
    const TOVEncodedThumbnail good = EncodeThumbnail(picture);
    ASSERT_GT(good.Bytes.size(), 20u);
    // The untouched encoding must decode, so the refusals below come from the damage alone.
    ASSERT_TRUE(DecodeThumbnail(good.Bytes.data(), good.Bytes.size(), false));

    // A lossless header that claims 16000 x 16000 pixels in 30 bytes.
    std::vector<uint8_t> huge = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 10, 0, 0, 0, 0x2f};
    // Width minus one fills the low 14 bits and height minus one the next 14 (15999 | 15999 <<
    // 14), appended low byte first.
    const uint32_t bits = uint32_t(16000 - 1) | (uint32_t(16000 - 1) << 14);
    for (int i = 0; i < 4; ++i) huge.push_back(uint8_t(bits >> (8 * i)));
    huge.resize(30, 0);
    int width = 0, height = 0;
    // libwebp itself must read 16000 x 16000 from the hand-made header.
    ASSERT_TRUE(WebPGetInfo(huge.data(), huge.size(), &width, &height) && width == 16000 && height == 16000)
        << "the header is not what the test means";

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"cut short", std::vector<uint8_t>(good.Bytes.begin(), good.Bytes.begin() + good.Bytes.size() / 2)},
        {"not WebP", std::vector<uint8_t>(200, 0x33)},
        {"absurd size", huge},
    };
    // Each damaged input is refused with both values of the last argument.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DecodeThumbnail(c.bytes.data(), c.bytes.size(), false));
        EXPECT_FALSE(DecodeThumbnail(c.bytes.data(), c.bytes.size(), true));
    }
}
