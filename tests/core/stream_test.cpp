/*
 * Tests that the file stream and the memory stream, used through the common stream interface,
 * agree on size, seeking from each origin and reads that stop at the end. It also checks that a
 * seek to a negative position is refused and that opening a missing path or a directory throws.
 */
#include <gtest/gtest.h>

#include "core/stream.h"
#include "platform/exceptions.h"
#include "support/test_support.h"

TEST(Streams, MemoryAndFileStreamsAgreeOnReadSeekAndSize) {
    testsupport::TempDir dir;
    const std::string path = dir / "data.bin";
    {
        TOVFileStream file(path, TFileOpenMode::fmCreate);
        EXPECT_EQ(file.Write("0123456789", 10), 10);
    }
    TOVFileStream file(path, TFileOpenMode::fmOpenRead);
    TOVMemoryStream memory;
    memory.Write("0123456789", 10);
    for (TOVStream* stream : {static_cast<TOVStream*>(&file), static_cast<TOVStream*>(&memory)}) {
        EXPECT_EQ(stream->Size(), 10);
        // Seek returns the new position: 10 − 3 = 7.
        EXPECT_EQ(stream->Seek(-3, TSeekOrigin::soEnd), 7);
        char buffer[8] = {};
        EXPECT_EQ(stream->Read(buffer, 8), 3);  // never past the end
        EXPECT_EQ(std::string(buffer, 3), "789");
        EXPECT_EQ(stream->Read(buffer, 8), 0);
        EXPECT_EQ(stream->Seek(2, TSeekOrigin::soBeginning), 2);
        EXPECT_EQ(stream->Seek(1, TSeekOrigin::soCurrent), 3);
        EXPECT_EQ(stream->Position(), 3);
    }
    // A target before the start returns -1 and leaves the position at 3, where the loop left it.
    EXPECT_EQ(memory.Seek(-1, TSeekOrigin::soBeginning), -1);
    EXPECT_EQ(memory.Position(), 3);
    EXPECT_THROW(TOVFileStream(dir / "missing", TFileOpenMode::fmOpenRead), EOVException);
    EXPECT_THROW(TOVFileStream(dir.Path(), TFileOpenMode::fmOpenRead), EOVException);
}
