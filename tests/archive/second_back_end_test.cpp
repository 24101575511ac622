// The libarchive back end: RAR data when the plug-in has no RAR codec, and tars inside gzip,
// bzip2 or xz, behind the same reader and catalogue as every other kind.
#include <map>
#include <zlib.h>

#include "archive/archive_catalog.h"
#include "archive/libarchive_pass.h"
#include "archive/libarchive_reader.h"
#include "archive/seven_zip_library.h"
#include "archive_test_fixture.h"
#include "core/global_settings.h"
#include "core/stream.h"
#include "platform/exceptions.h"

using namespace archivetest;
using testsupport::ListFiles;
using testsupport::ReadFile;

namespace {

uint32_t Crc(const std::string& data) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

std::string RarFixture(const std::string& name) { return testsupport::DataPath("archives/rar/" + name); }

// Simulates the plug-in's answer about RAR codecs for one test.
struct SimulatedRarCodecs {
    explicit SimulatedRarCodecs(bool decodes) { SimulatePlugInRarCodecs(decodes ? 1 : 0); }
    ~SimulatedRarCodecs() { SimulatePlugInRarCodecs(-1); }
};

}  // namespace

TEST_F(ArchiveTest, CompressedTarsAreListedAndExtractedAsTheTarTheyHold) {
    MakeArchive("tar cf ../plain.tar top.txt sub && tar czf ../a.tar.gz top.txt sub && cp ../a.tar.gz ../b.tgz && "
                "tar cjf ../c.tar.bz2 top.txt sub && cp ../c.tar.bz2 ../d.tbz2 && tar cJf ../e.tar.xz top.txt sub && "
                "cp ../e.tar.xz ../f.txz && cp ../a.tar.gz ../g.gz && cp ../a.tar.gz ../misnamed.cbt");
    I7zArchiveReaderPtr plain = Open(work / "plain.tar");  // the plug-in's reading of the same tar
    std::map<std::string, std::pair<bool, int64_t>> expected;
    for (int32_t i = 0; i < plain->ItemCount(); ++i)
        expected[plain->ItemPath(i)] = {plain->ItemIsFolder(i), plain->ItemSize(i)};
    ASSERT_EQ(expected.size(), 5u);
    const TDateTime topDate = plain->ItemEditDate(plain->IndexOfPath("top.txt"));

    // .gz and .cbt say nothing of a compressed tar: the content decides.
    for (const char* file : {"a.tar.gz", "b.tgz", "c.tar.bz2", "d.tbz2", "e.tar.xz", "f.txz", "g.gz", "misnamed.cbt"}) {
        SCOPED_TRACE(file);
        I7zArchiveReaderPtr reader = Open(work / file);
        EXPECT_EQ(reader->FormatId().ToString(), CLSID_CFormatCompressedTar.ToString());
        std::map<std::string, std::pair<bool, int64_t>> listed;
        for (int32_t i = 0; i < reader->ItemCount(); ++i)
            listed[reader->ItemPath(i)] = {reader->ItemIsFolder(i), reader->ItemSize(i)};
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(reader->ItemEditDate(reader->IndexOfPath("top.txt")), topDate);
        EXPECT_EQ(ExtractText(*reader, "sub/deeper/d.bin"), DeepBytes());

        // A batch of every item is one forward pass over the compressed stream.
        const uint64_t passes = LibArchivePasses();
        reader->ExtractAll(false, nullptr, [&](void*, I7zArchiveReader& r, int32_t index, std::shared_ptr<TOVStream>& out) {
            if (!r.ItemIsFolder(index)) out = std::make_shared<TOVMemoryStream>();
            return 0;
        });
        EXPECT_EQ(LibArchivePasses() - passes, 1u);

        const std::string folder = work / (std::string(file) + ".out");
        reader->ExtractToFolder({}, folder, true);
        EXPECT_EQ(ListFiles(folder), (std::vector<std::string>{"sub/deeper/d.bin", "sub/inner.txt", "top.txt"}));
        EXPECT_EQ(ReadFile(folder + "/top.txt"), kTopText);
    }
}

// Written to a full disk, an item fails as a full disk, with the system's words, not as damage;
// an archive cut short fails as cut short.
TEST_F(ArchiveTest, ExtractionFailuresKeepTheirKind) {
    MakeArchive("tar czf ../a.tar.gz top.txt sub");
    I7zArchiveReaderPtr reader = Open(work / "a.tar.gz");
    TOVFileStream full("/dev/full", TFileOpenMode::fmOpenReadWrite);
    EXPECT_FALSE(reader->ExtractToStreamAsking(reader->IndexOfPath("sub/deeper/d.bin"), full, false));
    EXPECT_EQ(reader->LastExtractionError().Kind, TOVErrorKind::NoSpace) << reader->LastExtractionError().Message;
    EXPECT_NE(reader->LastExtractionError().Message.find("No space left on device"), std::string::npos)
        << reader->LastExtractionError().Message;

    MakeArchive("tar cf ../whole.tar top.txt sub");
    const std::string tar = ReadFile(work / "whole.tar");
    const size_t header = tar.find("sub/deeper/d.bin");
    ASSERT_NE(header, std::string::npos);
    testsupport::WriteFile(work / "cut.tar", tar.substr(0, header + 512 + DeepBytes().size() / 2));  // its data half there
    I7zArchiveReaderPtr cut = Open(work / "cut.tar");
    TOVMemoryStream out;
    EXPECT_FALSE(cut->ExtractToStreamAsking(cut->IndexOfPath("sub/deeper/d.bin"), out, false));
    EXPECT_EQ(cut->LastExtractionError().Kind, TOVErrorKind::Truncated) << cut->LastExtractionError().Message;
}

// Sparse members: the holes read as zeros, the last one too (it has no data block after it,
// and the member once came out cut short at its last block).
TEST_F(ArchiveTest, SparseTarMembersReadWholeWithTheirHolesAsZeros) {
    const std::string middle = "head" + std::string(200000, '\0') + "tail";
    testsupport::WriteFile(SourceTree() + "/middle.bin", middle);
    MakeArchive("truncate -s 1M ends.bin && printf start | dd of=ends.bin conv=notrunc 2>/dev/null && "
                "tar --sparse -czf ../s.tar.gz ends.bin middle.bin");
    I7zArchiveReaderPtr reader = Open(work / "s.tar.gz");
    EXPECT_EQ(ExtractText(*reader, "ends.bin"), "start" + std::string((1 << 20) - 5, '\0'));
    EXPECT_EQ(ExtractText(*reader, "middle.bin"), middle);
    reader->ExtractToFolder({}, work / "sparse", true);
    EXPECT_EQ(testsupport::ReadFile(work / "sparse/ends.bin").size(), size_t(1) << 20);
}

// A volume number too long for any number type names no set: the file alone, without an exception.
TEST(RarVolumeNames, AVolumeNumberOfManyDigitsIsTheFileAlone) {
    EXPECT_EQ(RarVolumeNames("/nowhere/x.part99999999999999999999999.rar"),
              std::vector<std::string>{"/nowhere/x.part99999999999999999999999.rar"});
}

TEST_F(ArchiveTest, RarDataComesFromLibArchiveWhenThePlugInHasNoRarCodec) {
    SimulatedRarCodecs none(false);  // as on Debian and Ubuntu
    struct Case {
        const char* file;
        const char* item;
        int64_t size;
        uint32_t crc;  // the archive's own checksum of the item, as 7-Zip lists it
    };
    for (const Case& c : {Case{"test_read_format_rar.rar", "testdir/test.txt", 20, 0xBEC8A242},  // stored
                          Case{"test_read_format_rar.rar", "testlink", 8, 0xB6C9447B},          // a link: its target
                          Case{"test_read_format_rar_compress_normal.rar", "LibarchiveAddingTest.html", 20111, 0x5E05A663},
                          Case{"test_read_format_rar_compress_normal.rar", "testdir/LibarchiveAddingTest.html", 20111,
                               0x5E05A663},
                          Case{"test_read_format_rar_compress_normal.rar", "testlink", 25, 0x11FCD3F1},
                          Case{"test_read_format_rar5_stored.rar", "helloworld.txt", 29, 0x95A043B4},
                          Case{"test_read_format_rar5_compressed.rar", "test.bin", 1200, 0x7CCA70CD},
                          Case{"test_read_format_rar5_multiple_files_solid.rar", "test3.bin", 4096, 0x9FB123D9},
                          Case{"test_read_format_rar5_encrypted.rar", "c.txt", 18, 0x949A3D35}}) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.item);
        I7zArchiveReaderPtr reader = Open(RarFixture(c.file));
        const std::string data = ExtractText(*reader, c.item);
        EXPECT_EQ(int64_t(data.size()), c.size);
        EXPECT_EQ(Crc(data), c.crc);
    }

    // The four items of a solid RAR through the catalogue's batch: one pass, each item whole.
    auto catalog = TOVArchiveCatalog::Open(RarFixture("test_read_format_rar5_multiple_files_solid.rar"));
    ASSERT_EQ(catalog->Count(), 4);
    const uint64_t passes = LibArchivePasses();
    std::map<int32_t, uint32_t> crcs;
    EXPECT_TRUE(catalog->ExtractBatch({3, 0, 2, 1}, [&](int32_t index, std::unique_ptr<TOVStream> data, const TOVError& failure) {
        const std::string& error = failure.Message;
        ASSERT_TRUE(data) << error;
        crcs[index] = Crc(StreamText(*data));
    }));
    EXPECT_EQ(LibArchivePasses() - passes, 1u);
    EXPECT_EQ(crcs, (std::map<int32_t, uint32_t>{{0, 0x7E13B2C6}, {1, 0xF166AFCB}, {2, 0x9FB123D9}, {3, 0x10C43ED4}}));

    // Extracted to a folder: every file, folders as folders.
    I7zArchiveReaderPtr reader = Open(RarFixture("test_read_format_rar_compress_normal.rar"));
    reader->ExtractToFolder({}, work / "rar", true);
    EXPECT_EQ(ListFiles(work / "rar"), (std::vector<std::string>{"LibarchiveAddingTest.html", "testdir/LibarchiveAddingTest.html",
                                                                 "testdir/test.txt", "testlink"}));
    EXPECT_EQ(Crc(ReadFile(work / "rar/testdir/LibarchiveAddingTest.html")), 0x5E05A663u);
}

TEST_F(ArchiveTest, EncryptedRarDataFailsWithAClearMessage) {
    SimulatedRarCodecs none(false);
    for (const char* password : {"", "12345678"}) {
        SCOPED_TRACE(password);
        I7zArchiveReaderPtr reader = Open(RarFixture("test_read_format_rar_encryption_data.rar"), password);
        EXPECT_EQ(reader->ItemPath(0), "foo.txt");  // names list as before
        TOVMemoryStream out;
        EXPECT_FALSE(reader->ExtractToStreamAsking(0, out, false));
        EXPECT_NE(reader->LastExtractionError().Message.find("encrypted RAR data cannot be read without the archive plug-in's RAR codec"),
                  std::string::npos)
            << reader->LastExtractionError().Message;
        EXPECT_EQ(out.Size(), 0);
    }
    // No password could help: nobody is asked, neither when opening nor when extracting.
    int asked = 0;
    SetPasswordInputQuery([&](const std::string&, const std::string&, std::string&) { return ++asked, false; });
    {
        I7zArchiveReaderPtr reader = Open(RarFixture("test_read_format_rar_encryption_data.rar"), "", true);
        TOVMemoryStream out;
        EXPECT_FALSE(reader->ExtractToStreamAsking(1, out, true));
        EXPECT_NE(reader->LastExtractionError().Message.find("encrypted RAR data"), std::string::npos);
    }
    SetPasswordInputQuery(nullptr);
    EXPECT_EQ(asked, 0);
    // Beside plain items: those still extract, in the same batch.
    std::map<std::string, std::string> results;
    auto catalog = TOVArchiveCatalog::Open(RarFixture("test_read_format_rar5_encrypted.rar"));
    EXPECT_TRUE(catalog->ExtractBatch({0, 1, 2, 3}, [&](int32_t index, std::unique_ptr<TOVStream> data, const TOVError& failure) {
        const std::string& error = failure.Message;
        results[std::string(catalog->ItemPath(index))] = data ? std::string("data ") + std::to_string(data->Size()) : error;
    }));
    EXPECT_EQ(results["a.txt"], "data 18");
    EXPECT_EQ(results["c.txt"], "data 18");
    EXPECT_NE(results["b.txt"].find("encrypted RAR data"), std::string::npos) << results["b.txt"];
    EXPECT_NE(results["d.txt"].find("encrypted RAR data"), std::string::npos) << results["d.txt"];
}

TEST_F(ArchiveTest, DamagedRarDataFailsCleanly) {
    SimulatedRarCodecs none(false);
    const std::string good = ReadFile(RarFixture("test_read_format_rar_compress_normal.rar"));
    std::string flipped = good;
    for (size_t i = 200; i < 2000 && i < flipped.size(); i += 7) flipped[i] = char(flipped[i] ^ 0x5A);
    testsupport::WriteFile(work / "flipped.rar", flipped);
    testsupport::WriteFile(work / "cut.rar", good.substr(0, good.size() / 4));
    for (const char* file : {"flipped.rar", "cut.rar"}) {
        SCOPED_TRACE(file);
        I7zArchiveReaderPtr reader;
        try {
            reader = Open(work / file);
        } catch (const EOV7zException&) {
            continue;  // refusing the archive is clean too
        }
        for (int32_t i = 0; i < reader->ItemCount(); ++i) {
            TOVMemoryStream out;
            if (!reader->ExtractToStreamAsking(i, out, false)) {
                EXPECT_FALSE(reader->LastExtractionError().Message.empty());
            }
        }
        EXPECT_THROW(reader->ExtractAll(true, nullptr, nullptr), EOV7zException);
    }
}

// A solid RAR is listed by decoding it: data libarchive cannot decode (damaged here, encrypted
// alike) breaks its listing off after the first item. The headers are whole, and the plug-in lists
// them all; what it cannot decode fails with its reason.
TEST_F(ArchiveTest, ASolidRarWhoseDataBreaksTheListingIsListedWhole) {
    SimulatedRarCodecs none(false);
    std::string bytes = ReadFile(RarFixture("test_read_format_rar5_multiple_files_solid.rar"));
    bytes[100] = char(bytes[100] ^ 0xFF);  // inside the first item's compressed data
    testsupport::WriteFile(work / "solid.rar", bytes);
    auto catalog = TOVArchiveCatalog::Open(work / "solid.rar");
    std::vector<std::string> names;
    for (int32_t i = 0; i < catalog->Count(); ++i) names.emplace_back(catalog->ItemPath(i));
    EXPECT_EQ(names, (std::vector<std::string>{"test1.bin", "test2.bin", "test3.bin", "test4.bin"}));
    TOVMemoryStream out;
    const TOVError error = catalog->ExtractItem(catalog->IndexOfPath("test3.bin"), out);
    EXPECT_TRUE(error.Failed());
    EXPECT_FALSE(error.Message.empty());
}

TEST_F(ArchiveTest, ThePlugInsRarCodecsDecideTheBackEnd) {
    EXPECT_TRUE(MethodIdsDecodeRar({0x030101, 0x040305}));
    EXPECT_TRUE(MethodIdsDecodeRar({0x040301}));
    EXPECT_FALSE(MethodIdsDecodeRar({0x030101, 0x21, 0x040108, 0x040306}));
    EXPECT_FALSE(PlugInDecodesRar());  // Debian's plug-in, which the tests run with
    auto rarRow = [] {
        for (const TArchiveBackEnd& row : ArchiveBackEnds())
            if (row.Kinds.find("rar") == 0) return row.BackEnd;
        return std::string();
    };
    EXPECT_NE(rarRow().find("libarchive"), std::string::npos);
    {
        // A plug-in with RAR codecs reads RAR itself: here that shows as its own failure.
        SimulatedRarCodecs codecs(true);
        EXPECT_EQ(rarRow().rfind("the archive plug-in", 0), 0u) << rarRow();
        I7zArchiveReaderPtr reader = Open(RarFixture("test_read_format_rar5_compressed.rar"));
        TOVMemoryStream out;
        EXPECT_FALSE(reader->ExtractToStreamAsking(0, out, false));
        EXPECT_NE(reader->LastExtractionError().Message.find("the archive plug-in has no RAR decompression codec"), std::string::npos)
            << reader->LastExtractionError().Message;
    }
    I7zArchiveReaderPtr reader = Open(RarFixture("test_read_format_rar5_compressed.rar"));
    EXPECT_EQ(ExtractText(*reader, "test.bin").size(), 1200u);
}
