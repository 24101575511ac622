/*
 * Exercises TOVFileBuffer, a byte store backed by a file or by memory. Each store is allocated,
 * mapped in ranges with access bits, read and written at offsets, copied to another store or to a
 * memory stream, and freed.
 */
#include "image/ov_file_buffer.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(TOVFileBuffer, MappedRangesFollowTheirAccessBits) {
    // Every check runs once with a file behind the store and once without, so both back ends must
    // agree.
    for (bool useFile : {true, false}) {
        TOVFileBuffer buffer;
        ASSERT_TRUE(buffer.AllocateFile("~ovtemp", useFile, 100));
        EXPECT_EQ(buffer.IsFile(), useFile);
        uint8_t* w = buffer.MapRange(2, 10, 20);  // write only
        ASSERT_NE(w, nullptr);
        std::memset(w, 7, 10);
        buffer.UnmapRange(w);
        // The arguments are access, length, offset: r[0] is offset 19 (0), r[1] is offset 20 (7),
        // and r[11] is offset 30, one past the ten bytes written at 20..29.
        uint8_t* r = buffer.MapRange(1, 12, 19);  // read only: its changes are dropped
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], 7);
        EXPECT_EQ(r[11], 0);
        r[1] = 99;
        // Unmapping the read-only range must drop the write to r[1], so offset 20 still reads 7.
        buffer.UnmapAll();
        uint8_t check[1] = {};
        ASSERT_TRUE(buffer.ReadAt(check, 1, 20));
        EXPECT_EQ(check[0], 7);
        // Outside the store: nothing is mapped.
        EXPECT_EQ(buffer.MapRange(3, 10, 95), nullptr);
        // 10 bytes at 95 would end at 105, past the 100-byte store; -1 is a negative length.
        EXPECT_EQ(buffer.MapRange(3, -1, 0), nullptr);
        buffer.UnmapRange(nullptr);
    }
}

TEST(TOVFileBuffer, CopiesToAnotherStoreAndToAStream) {
    TOVFileBuffer a, b;
    // 3 << 20 is 3 MiB.
    ASSERT_TRUE(a.AllocateFile("", true, 3 << 20));  // more than one copy chunk
    ASSERT_TRUE(b.AllocateFile("", true, 3 << 20));
    EXPECT_NE(a.FileName().find("/~ovtemp-"), std::string::npos);
    const char text[] = "spanning a chunk boundary";
    // The text starts 5 bytes before the 1 MiB mark, so it straddles that boundary.
    ASSERT_TRUE(a.WriteAt(text, sizeof(text), (1 << 20) - 5));
    // Two MiB from offset 0 are copied, which covers the whole text.
    a.CopyTo(b, 2 << 20, 0);
    char back[sizeof(text)] = {};
    ASSERT_TRUE(b.ReadAt(back, sizeof(back), (1 << 20) - 5));
    EXPECT_STREQ(back, text);
    TOVMemoryStream stream;
    a.CopyToStream(stream, sizeof(text), (1 << 20) - 5);
    EXPECT_EQ(std::memcmp(stream.Memory(), text, sizeof(text)), 0);
    a.DeallocateFile();
    EXPECT_FALSE(a.IsAllocated());
}

}  // namespace
