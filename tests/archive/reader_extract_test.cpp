// Extraction into memory, streams and folders; hostile paths; damaged input; large archives.
#include <filesystem>
#include <memory>

#include "archive/seven_zip_library.h"
#include "archive_test_fixture.h"
#include "core/stream.h"
#include "platform/error_texts.h"
#include "platform/exceptions.h"
#include "support/zip_builder.h"

using namespace archivetest;
using testsupport::ListFiles;
using testsupport::ReadFile;

// Drives an archive reader through each way of extracting: into folders with or without stored
// paths, into caller-supplied streams, and under a progress handler that can stop the run. Each
// test builds its input with MakeArchive or ZipBuilder in the fixture's work folder and opens it
// with Open. It then checks the result on disk with ListFiles and ReadFile, or the bytes of a
// memory stream. The reader keeps state between calls that the tests read back: LastFolderReport,
// LastExtractionError and an installed progress handler that applies to later calls. Hostile
// names, symbolic links, unwritable targets, damaged bytes, and very large or very many items show
// what the reader must refuse and what it must still list.
TEST_F(ArchiveTest, ExtractToFolderWithAndWithoutPaths) {
    MakeArchive("7z a ../a.7z top.txt sub");
    I7zArchiveReaderPtr reader = Open(work / "a.7z");
    // Three separate destinations, so each extraction is listed on its own and the results never
    // mix.
    const std::string kept = work / "kept", flat = work / "flat", some = work / "some";
    // An empty index list extracts every item; true keeps the stored folder structure.
    reader->ExtractToFolder({}, kept, true);
    EXPECT_EQ(ListFiles(kept), (std::vector<std::string>{"sub/deeper/d.bin", "sub/inner.txt", "top.txt"}));
    EXPECT_EQ(ReadFile(kept + "/sub/deeper/d.bin"), DeepBytes());
    // With paths dropped, each file lands directly in the folder under its last name component,
    // and folder items yield nothing.
    reader->ExtractToFolder({}, flat, false);
    EXPECT_EQ(ListFiles(flat), (std::vector<std::string>{"d.bin", "inner.txt", "top.txt"}));
    // IndexOfPath gives a signed index, cast because ExtractToFolder takes unsigned ones.
    const uint32_t deep = uint32_t(reader->IndexOfPath("sub/deeper/d.bin"));
    // Only the chosen item is written, yet its folders are still created because paths are kept.
    reader->ExtractToFolder({deep}, some, true);
    EXPECT_EQ(ListFiles(some), std::vector<std::string>{"sub/deeper/d.bin"});
    // A folder item with nothing below it creates nothing.
    const uint32_t folder = uint32_t(reader->IndexOfPath("sub/deeper"));
    reader->ExtractToFolder({folder}, work / "none", true);
    EXPECT_TRUE(ListFiles(work / "none").empty());
}

TEST_F(ArchiveTest, SameNamesOfOneFlatExtractionNeverOverwriteEachOther) {
    testsupport::ZipBuilder zip;
    zip.AddStored("a/x.txt", "from a");
    zip.AddStored("b/x.txt", "from b");
    zip.Save(work / "same.zip");
    I7zArchiveReaderPtr reader = Open(work / "same.zip");
    // Even told to replace what was there before, the second x.txt takes a free name.
    TOVFolderExtractionOptions flat;
    // With paths dropped, both items want the same name x.txt in one folder.
    flat.KeepPaths = false;
    flat.WhenTaken = TOVNameTaken::Replace;
    // The indices are given out of order and 2 is how many of them to use; the expected result
    // still has a/x.txt keep the plain name and b/x.txt take "x (2).txt".
    EXPECT_TRUE(reader->ExtractToFolderAsking({1, 0}, 2, work / "out", flat, false));
    EXPECT_EQ(ListFiles(work / "out"), (std::vector<std::string>{"x (2).txt", "x.txt"}));
    EXPECT_EQ(ReadFile(work / "out/x.txt"), "from a");
    EXPECT_EQ(ReadFile(work / "out/x (2).txt"), "from b");
    // The report describes the most recent folder extraction, here the rename made to avoid the
    // clash.
    const TOVFolderExtractionReport report = reader->LastFolderReport();
    ASSERT_EQ(report.Renamed.size(), 1u);
    EXPECT_EQ(report.Renamed[0].Item, "b/x.txt");
    EXPECT_EQ(report.Renamed[0].WrittenAs, "x (2).txt");
    EXPECT_FALSE(reader->ExtractToFolderAsking({0}, 0, work / "none", true, false));  // count 0: nothing at all
    EXPECT_FALSE(testsupport::Exists(work / "none"));
}

TEST_F(ArchiveTest, ExtractItemsHandsEachItemToTheProvidersStream) {
    MakeArchive("7z a ../a.7z top.txt sub");
    I7zArchiveReaderPtr reader = Open(work / "a.7z");
    std::map<int32_t, std::shared_ptr<TOVMemoryStream>> streams;
    // The provider is called per item with its index and returns 0; the map holds its own
    // reference to each stream, so the bytes can still be read after extraction ends.
    auto provider = [&](void*, I7zArchiveReader& r, int32_t index, std::shared_ptr<TOVStream>& stream) -> int32_t {
        if (r.ItemIsFolder(index)) return 0;  // leave it empty: skipped
        auto memory = std::make_shared<TOVMemoryStream>();
        streams[index] = memory;
        stream = memory;
        return 0;
    };
    const int32_t top = reader->IndexOfPath("top.txt"), inner = reader->IndexOfPath("sub/inner.txt");
    // The false is the testing flag (compare the call with true below): this is a real extraction,
    // so the provider is asked for streams.
    reader->ExtractItems({uint32_t(inner), uint32_t(top)}, false, nullptr, provider);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(std::string(streams[top]->Bytes().begin(), streams[top]->Bytes().end()), kTopText);
    EXPECT_EQ(std::string(streams[inner]->Bytes().begin(), streams[inner]->Bytes().end()), kInnerText);
    streams.clear();
    reader->ExtractAll(false, nullptr, provider);
    // Three, not five: the two folder items reach the provider, but it gives them no stream.
    EXPECT_EQ(streams.size(), 3u);
    // Testing decodes without handing out streams.
    streams.clear();
    reader->ExtractAll(true, nullptr, provider);
    EXPECT_TRUE(streams.empty());
}

TEST_F(ArchiveTest, ProgressIsPassedThroughAndCanStopTheExtraction) {
    MakeArchive("7z a ../a.7z top.txt sub");
    I7zArchiveReaderPtr reader = Open(work / "a.7z");
    uint64_t total = 0, completed = 0;
    // The handler receives either the total (isTotal) or the amount done so far; keeping the last
    // of each lets the test compare them after the run.
    reader->SetProgressHandler(nullptr, [&](void*, I7zArchiveReader&, bool isTotal, uint64_t value) -> int32_t {
        (isTotal ? total : completed) = value;
        return 0;
    });
    reader->ExtractToFolder({}, work / "out", true);
    // 1021 is the sum of the three file sizes, 10 + 11 + 1000, so the total counts unpacked bytes
    // and folders add nothing.
    EXPECT_EQ(total, 1021u);
    EXPECT_EQ(completed, 1021u);
    // The new handler replaces the old one and returns kOperationAborted on its first call, so the
    // reader stops and raises.
    reader->SetProgressHandler(nullptr, [](void*, I7zArchiveReader&, bool, uint64_t) -> int32_t { return kOperationAborted; });
    EXPECT_THROW(reader->ExtractToFolder({}, work / "stopped", true), EOV7zException);
}

// What is left in the destination: names, without the temporary files of unfinished items.
std::vector<std::string> Listing(const std::string& folder) { return testsupport::ListFiles(folder); }

TEST_F(ArchiveTest, AFailingItemNeverDestroysAnExistingFileNorLeavesAPartialOne) {
    // top.txt in the archive is encrypted; an older top.txt waits in the destination.
    MakeArchive("7z a -tzip -pSECRET ../locked.zip top.txt && 7z a -tzip ../big.zip sub");
    const std::string out = work / "out";
    // An older top.txt that must survive each failed attempt unchanged.
    testsupport::WriteFile(out + "/top.txt", "precious");
    I7zArchiveReaderPtr locked = Open(work / "locked.zip");
    // The bool form of the options, with paths dropped; with no password the Asking call returns
    // false instead of raising.
    EXPECT_FALSE(locked->ExtractToFolderAsking({0}, 1, out, false, false));  // no password known
    EXPECT_NE(locked->LastExtractionError().Message, "");  // the reason is kept for the caller
    EXPECT_EQ(testsupport::ReadFile(out + "/top.txt"), "precious");
    EXPECT_EQ(Listing(out), std::vector<std::string>{"top.txt"});
    // Open takes the password as its second argument and still succeeds; the wrong password only
    // shows when the item is decoded.
    I7zArchiveReaderPtr wrong = Open(work / "locked.zip", "WRONG");
    EXPECT_FALSE(wrong->ExtractToFolderAsking({0}, 1, out, false, false));
    EXPECT_EQ(testsupport::ReadFile(out + "/top.txt"), "precious");
    EXPECT_EQ(Listing(out), std::vector<std::string>{"top.txt"});
    // The right password, and the user said to replace: the file is replaced only now.
    I7zArchiveReaderPtr right = Open(work / "locked.zip", "SECRET");
    TOVFolderExtractionOptions replace;
    replace.KeepPaths = false;
    replace.WhenTaken = TOVNameTaken::Replace;
    EXPECT_TRUE(right->ExtractToFolderAsking({0}, 1, out, replace, false));
    EXPECT_EQ(testsupport::ReadFile(out + "/top.txt"), archivetest::kTopText);
    EXPECT_EQ(Listing(out), std::vector<std::string>{"top.txt"});

    // Stopped half-way through: nothing half written stays.
    I7zArchiveReaderPtr big = Open(work / "big.zip");
    // Returning 0 for the total lets the run start; the first report of progress stops it.
    big->SetProgressHandler(nullptr, [](void*, I7zArchiveReader&, bool isTotal, uint64_t) -> int32_t {
        return isTotal ? 0 : kOperationAborted;
    });
    EXPECT_THROW(big->ExtractToFolder({}, work / "stopped", true), EOV7zException);
    // Files still being written carry ".part-" in their names, and none may remain after the stop.
    for (const std::string& name : Listing(work / "stopped")) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
}

TEST_F(ArchiveTest, HostilePathsNeverLeaveTheDestination) {
    testsupport::ZipBuilder zip;
    zip.AddStored("../evil1.txt", "1");
    zip.AddStored("/tmp/quorvix-absolute-evil.txt", "2");
    zip.AddStored("a/../../evil3.txt", "3");
    zip.AddStored("..\\evil4.txt", "4");
    zip.AddStored("b\\..\\..\\evil5.txt", "5");
    zip.AddStored("link/evil6.txt", "6");
    zip.AddStored("ok/fine.txt", "7");
    zip.AddStored("..", "8");
    zip.Save(work / "hostile.zip");
    // dest is nested two levels down, so a name that climbs one or two levels would land in work/a
    // or work/a/b, where the listing below would catch it.
    const std::string dest = work / "a/b/dest";
    std::filesystem::create_directories(dest);
    std::filesystem::create_directories(work / "outside");
    // dest/link points outside dest, so an item under link/ would escape if the reader followed
    // the link.
    std::filesystem::create_directory_symlink(work / "outside", dest + "/link");

    I7zArchiveReaderPtr reader = Open(work / "hostile.zip");
    try {
        reader->ExtractToFolder({}, dest, true);
    } catch (const EOV7zException&) {
        // An item below the symbolic link may be refused; nothing may be written outside.
    }
    EXPECT_TRUE(ListFiles(work / "outside").empty());
    EXPECT_FALSE(testsupport::Exists("/tmp/quorvix-absolute-evil.txt"));
    // Every file anywhere under work must lie below dest, apart from the archive itself.
    for (const std::string& file : ListFiles(work.Path()))
        EXPECT_TRUE(file.rfind("a/b/dest/", 0) == 0 || file == "hostile.zip") << file;
    // Leading ".." parts are dropped rather than the item refused, so ../evil1.txt lands as
    // dest/evil1.txt.
    EXPECT_EQ(ReadFile(dest + "/evil1.txt"), "1");
    // An absolute name loses its leading "/" and the rest is kept below dest.
    EXPECT_EQ(ReadFile(dest + "/tmp/quorvix-absolute-evil.txt"), "2");
    EXPECT_EQ(ReadFile(dest + "/ok/fine.txt"), "7");

    const std::string flat = work / "a/flat";
    // Flat extraction keeps only the last name component, and the same containment must hold for
    // the second folder too.
    reader->ExtractToFolder({}, flat, false);
    for (const std::string& file : ListFiles(work.Path()))
        EXPECT_TRUE(file.rfind("a/b/dest/", 0) == 0 || file.rfind("a/flat/", 0) == 0 || file == "hostile.zip") << file;
}

TEST_F(ArchiveTest, AnItemNamedLikeALinkReplacesTheLinkNotItsTarget) {
    testsupport::ZipBuilder zip;
    zip.AddStored("target.txt", "archive content");
    zip.Save(work / "link.zip");
    const std::string dest = work / "dest";
    std::filesystem::create_directories(dest);
    testsupport::WriteFile(work / "precious.txt", "keep me");
    // dest/target.txt is a symbolic link to a file outside dest, and its name matches the only
    // item.
    std::filesystem::create_symlink(work / "precious.txt", dest + "/target.txt");
    TOVFolderExtractionOptions replace;
    // Choices maps an item path to the answer for that one name clash, here replacement.
    replace.Choices["target.txt"] = TOVNameTaken::Replace;
    Open(work / "link.zip")->ExtractToFolder({}, dest, replace);
    EXPECT_EQ(ReadFile(work / "precious.txt"), "keep me");
    EXPECT_EQ(ReadFile(dest + "/target.txt"), "archive content");
    EXPECT_FALSE(std::filesystem::is_symlink(dest + "/target.txt"));
}

TEST_F(ArchiveTest, OutputThatCannotBeWrittenFailsTheExtraction) {
    MakeArchive("7z a -tzip ../a.zip top.txt");
    I7zArchiveReaderPtr reader = Open(work / "a.zip");
    // A regular file sits at the destination path, so the folder cannot be created there.
    testsupport::WriteFile(work / "blocker", "a file where a folder should be");
    EXPECT_THROW(reader->ExtractToFolder({}, work / "blocker", true), EOV7zException);
    // The Asking form reports the same failure as false rather than as an exception; -1 with an
    // empty list means every item.
    EXPECT_FALSE(reader->ExtractToFolderAsking({}, -1, work / "blocker", true, false));

    // A stream that refuses to be written.
    struct TFullStream : TOVMemoryStream {
        // Reporting 0 bytes taken for any request is how this stream refuses output.
        int64_t Write(const void*, int64_t) override { return 0; }
    } full;
    EXPECT_THROW(reader->ExtractToStream(0, full, false), EOV7zException);
    EXPECT_FALSE(reader->ExtractToStreamAsking(0, full, false));
}

TEST_F(ArchiveTest, DamagedAndForeignFilesRaiseAndLeaveTheReaderReleasable) {
    MakeArchive("7z a ../a.7z top.txt sub && 7z a -tzip ../a.zip top.txt sub");
    // The valid archives are read back as bytes, to be cut apart below.
    const std::string sevenZip = ReadFile(work / "a.7z"), zip = ReadFile(work / "a.zip");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case pairs a name, whose extension picks the handler, with bytes that are not a
    // readable archive of that kind.
    const std::vector<Case> cases = {
        {"empty.zip", ""},
        {"text.zip", "this is no archive at all\n"},
        {"random.7z", std::string(4096, '\x5A')},
        {"truncated.7z", sevenZip.substr(0, sevenZip.size() / 2)},
        {"headless.zip", zip.substr(zip.size() / 2)},
        {"pk-only.zip", "PK\x03\x04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(work / c.name, c.bytes);
        // The reader is built from the format for the name but is not open yet; OpenFile then has
        // to fail on the bytes.
        I7zArchiveReaderPtr reader = NewArchiveReader(ArchiveFormatForFile(c.name));
        EXPECT_THROW(reader->OpenFile(work / c.name, "", false), EOV7zException);
        // After the failed open, the reader still raises when asked for its items, and the Asking
        // extraction just returns false.
        EXPECT_THROW(reader->ItemCount(), EOV7zException);
        TOVMemoryStream out;
        EXPECT_FALSE(reader->ExtractToStreamAsking(0, out, false));
        // ArchiveItemCount on a file it cannot read yields 0 rather than raising.
        EXPECT_EQ(ArchiveItemCount(work / c.name), 0);
    }
    // Corrupt data inside a valid directory: the item fails, the error says so.
    std::string flipped = zip;
    // If the text does not appear as plain bytes in the zip, the corrupt-data check is skipped.
    const size_t at = flipped.find(kTopText);
    if (at != std::string::npos) {
        // XOR with 0x20 flips one bit of one content byte, so the sizes and the directory stay
        // valid while the checksum no longer matches.
        flipped[at] ^= 0x20;
        testsupport::WriteFile(work / "crc.zip", flipped);
        I7zArchiveReaderPtr reader = Open(work / "crc.zip");
        TOVMemoryStream out;
        EXPECT_THROW(reader->ExtractToStream(reader->IndexOfPath("top.txt"), out, false), EOV7zException);
    }
    // Opening a path that does not exist raises, and a reader that never opened raises on
    // ItemCount.
    EXPECT_THROW(NewArchiveReader(CLSID_CFormatZip)->OpenFile(work / "missing.zip", "", false), EOV7zException);
    EXPECT_THROW(NewArchiveReader(CLSID_CFormatZip)->ItemCount(), EOV7zException);
}

TEST_F(ArchiveTest, TwentyThousandItemsListInOrder) {
    testsupport::ZipBuilder zip;
    // Item i goes into folder i mod 50 with its own decimal number as content, so both its name
    // and its size can be rebuilt from i.
    for (int i = 0; i < 20000; ++i) zip.AddStored("folder" + std::to_string(i % 50) + "/item" + std::to_string(i) + ".txt", std::to_string(i));
    zip.Save(work / "many.zip");
    EXPECT_EQ(ArchiveItemCount(work / "many.zip"), 20000);
    I7zArchiveReaderPtr reader = Open(work / "many.zip");
    ASSERT_EQ(reader->ItemCount(), 20000);
    // Stepping by 997 samples 21 items spread over the range, from 0 up to 19940.
    for (int i = 0; i < 20000; i += 997) {
        EXPECT_EQ(reader->ItemPath(i), "folder" + std::to_string(i % 50) + "/item" + std::to_string(i) + ".txt");
        EXPECT_EQ(reader->ItemSize(i), int64_t(std::to_string(i).size()));
    }
    // The last item added keeps index 19999, so indices follow the order in which items were
    // added.
    EXPECT_EQ(reader->IndexOfPath("folder49/item19999.txt"), 19999);
    EXPECT_EQ(ExtractText(*reader, "folder49/item19999.txt"), "19999");
}

TEST_F(ArchiveTest, SizesOfTwoGibibytesAndMoreAreListedWhole) {
    testsupport::ZipBuilder zip;
    // 2^31 + 12345 bytes is just past what a signed 32-bit value can hold, so a size cut to 32
    // bits would come out wrong.
    const uint64_t big = (uint64_t(1) << 31) + 12345;
    zip.AddDeflatedZeros("big.bin", big);
    zip.Save(work / "big.zip");
    I7zArchiveReaderPtr reader = Open(work / "big.zip");
    EXPECT_EQ(reader->ItemSize(0), int64_t(big));
}
