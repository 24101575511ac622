// RAR written by others through the libarchive reader: multi-volume sets (every item of every
// volume, solid too), hard links, items that fall short or fail their check, and what is left
// on disk when they do.
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <zlib.h>

#include "archive/archive_catalog.h"
#include "archive/libarchive_pass.h"
#include "archive/libarchive_reader.h"
#include "archive/seven_zip_library.h"
#include "archive_test_fixture.h"
#include "core/stream.h"
#include "platform/exceptions.h"

using namespace archivetest;
using testsupport::ListFiles;
using testsupport::ReadFile;
namespace fs = std::filesystem;

namespace {

uint32_t Crc(const std::string& data) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

std::string RarFixture(const std::string& name) { return testsupport::DataPath("archives/rar/" + name); }

struct TStoredItem {
    std::string path;
    int64_t size;
    uint32_t crc;  // the archive's own check of the item
};

const std::string kBin = "home/antek/temp/build/unrar5/libarchive/bin/";

}  // namespace

TEST_F(ArchiveTest, MultiVolumeSetsExtractEveryItemOfEveryVolume) {
    struct Case {
        std::string first;
        size_t volumes;
        std::vector<TStoredItem> items;
    };
    const std::vector<Case> cases = {
        // Eight volumes under RAR's older naming, name.rar, name.r00, ..., name.r06.
        {"test_read_format_rar5_multiarchive.rar", 8,
         {{kBin + "bsdcat_test", 144608, 0x35277473}, {kBin + "bsdtar_test", 365672, 0xE59665F8}}},
        {"test_read_format_rar5_multiarchive_solid.part01.rar", 4,
         {{"cebula.txt", 814, 0x7E5EC49E},
          {"test.bin", 1200, 0x7CCA70CD},
          {"test3.bin", 4096, 0x9FB123D9},
          {"test6.bin", 4096, 0x36A448FF},
          {"elf-Linux-ARMv7-ls", 90808, 0x886F91EB}}},  // from the first volume to the last
        // (Its first item, 241 MB of PPMd, is beyond the libarchive of Debian 12: see below.)
        {"test_read_format_rar_multivolume.part0001.rar", 4,
         {{"LibarchiveAddingTest.html", 20111, 0x5E05A663},
          {"testdir/test.txt", 20, 0xBEC8A242},
          {"testdir/LibarchiveAddingTest.html", 20111, 0x5E05A663}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(RarVolumeNames(RarFixture(c.first)).size(), c.volumes);
        I7zArchiveReaderPtr reader = Open(RarFixture(c.first));
        std::vector<uint32_t> indices;
        for (const TStoredItem& item : c.items) {
            const int32_t index = reader->IndexOfPath(item.path);
            ASSERT_GE(index, 0) << item.path;
            EXPECT_EQ(reader->ItemSize(index), item.size);
            indices.push_back(uint32_t(index));
        }
        const std::string out = work / fs::path(c.first).stem().string();
        reader->ExtractToFolder(indices, out, true);
        for (const TStoredItem& item : c.items) EXPECT_EQ(Crc(ReadFile(out + "/" + item.path)), item.crc) << item.path;

        // Through the catalogue: one pass for the whole batch.
        auto catalog = TOVArchiveCatalog::Open(RarFixture(c.first));
        const uint64_t passes = LibArchivePasses();
        std::map<std::string, uint32_t> crcs;
        std::vector<int32_t> wanted(indices.begin(), indices.end());
        EXPECT_TRUE(catalog->ExtractBatch(wanted, [&](int32_t index, std::unique_ptr<TOVStream> data, const TOVError& failure) {
        const std::string& error = failure.Message;
            ASSERT_TRUE(data) << error;
            crcs[std::string(catalog->ItemPath(index))] = Crc(StreamText(*data));
        }));
        EXPECT_EQ(LibArchivePasses() - passes, 1u);
        for (const TStoredItem& item : c.items) EXPECT_EQ(crcs[item.path], item.crc) << item.path;
    }
}

TEST_F(ArchiveTest, AnItemThatFallsShortFailsByNameAndReplacesNothing) {
    // The first two of eight volumes: bsdcat_test goes on into the third.
    const std::string set = work / "partial";
    fs::create_directories(set);
    for (const char* volume : {".rar", ".r00"})
        fs::copy_file(RarFixture(std::string("test_read_format_rar5_multiarchive") + volume),
                      set + "/test_read_format_rar5_multiarchive" + volume);
    const std::string out = work / "out";
    testsupport::WriteFile(out + "/" + kBin + "bsdcat_test", "precious");
    TOVFolderExtractionOptions replace;
    replace.WhenTaken = TOVNameTaken::Replace;  // even told to replace, a short item replaces nothing
    I7zArchiveReaderPtr reader = Open(set + "/test_read_format_rar5_multiarchive.rar");
    try {
        reader->ExtractToFolder({}, out, replace);
        ADD_FAILURE() << "a short item was taken for whole";
    } catch (const EOV7zException& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("bsdcat_test"), std::string::npos) << text;
        EXPECT_NE(text.find("144608"), std::string::npos) << text;  // how much was listed
    }
    EXPECT_EQ(ReadFile(out + "/" + kBin + "bsdcat_test"), "precious");
    EXPECT_EQ(ListFiles(out), std::vector<std::string>{kBin + "bsdcat_test"});  // no temporary file left

    // A decoder that reports a bad check: the same. (Debian 12's libarchive 3.6.2 fails these two
    // RAR 4 archives, which a fixed libarchive decodes; either way nothing wrong is kept.)
    for (const TStoredItem& item : {TStoredItem{"multi_lzss_blocks_test.txt", 20131111, 0x6BA21570},
                                    TStoredItem{"ppmd_lzss_conversion_test.txt", 241647978, 0xF72B4477}}) {
        SCOPED_TRACE(item.path);
        const std::string file = item.path == "multi_lzss_blocks_test.txt" ? "test_read_format_rar_multi_lzss_blocks.rar"
                                                                           : "test_read_format_rar_ppmd_lzss_conversion.rar";
        const std::string dest = work / ("check-" + item.path);
        testsupport::WriteFile(dest + "/" + item.path, "precious");
        I7zArchiveReaderPtr checked = Open(RarFixture(file));
        EXPECT_EQ(checked->ItemSize(0), item.size);
        try {
            checked->ExtractToFolder({}, dest, replace);
            EXPECT_EQ(Crc(ReadFile(dest + "/" + item.path)), item.crc);
        } catch (const EOV7zException& error) {
            EXPECT_NE(std::string(error.what()).find(item.path), std::string::npos) << error.what();
            EXPECT_EQ(ReadFile(dest + "/" + item.path), "precious");
            EXPECT_EQ(ListFiles(dest), std::vector<std::string>{item.path});
        }
    }
}

TEST_F(ArchiveTest, HardLinksAreWrittenWithTheirTargetsData) {
    I7zArchiveReaderPtr reader = Open(RarFixture("test_read_format_rar5_hardlink.rar"));
    ASSERT_EQ(reader->ItemCount(), 2);
    EXPECT_EQ(reader->ItemPath(1), "hardlink.txt");
    EXPECT_EQ(reader->ItemSize(1), 5);
    EXPECT_EQ(ExtractText(*reader, "hardlink.txt"), "1234\n");  // alone: its target is decoded for it

    const std::string out = work / "out";
    testsupport::WriteFile(out + "/hardlink.txt", "precious");
    TOVFolderExtractionOptions replace;
    replace.WhenTaken = TOVNameTaken::Replace;
    reader->ExtractToFolder({}, out, replace);
    EXPECT_EQ(ReadFile(out + "/file.txt"), "1234\n");
    EXPECT_EQ(ReadFile(out + "/hardlink.txt"), "1234\n");
    struct stat info{};
    ASSERT_EQ(::stat((out + "/hardlink.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u);  // a copy of the data, no link
}

TEST_F(ArchiveTest, ARarWithASmallWindowListsAndExtractsThroughLibArchive) {
    I7zArchiveReaderPtr reader = Open(RarFixture("test_read_format_rar5_win32.rar"));
    EXPECT_EQ(reader->FormatId().ToString(), CLSID_CFormatRar.ToString());
    EXPECT_TRUE(reader->ItemIsFolder(reader->IndexOfPath("testdir")));
    EXPECT_EQ(Crc(ExtractText(*reader, "test2.bin")), 0xF166AFCBu);
}
