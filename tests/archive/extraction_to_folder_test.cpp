// Extraction into a folder, the same for every back end: stored modification times kept (folders
// after their content), the archive's empty folders made, and the folders an extraction made
// removed again when it fails, is cancelled or is declined.
#include <filesystem>
#include <sys/stat.h>

#include "archive_test_fixture.h"
#include "platform/error_texts.h"
#include "platform/exceptions.h"

using namespace archivetest;
using testsupport::ListFiles;
namespace fs = std::filesystem;

namespace {

int64_t ModificationTime(const std::string& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? int64_t(info.st_mtim.tv_sec) : -1;
}

constexpr int64_t kFileTime = 1580702706, kEmptyTime = 1590000000, kNestTime = 1600000000, kInnerTime = 1610000000;

// a.txt, empty/, nest/b.txt, with the times above (folders touched after their content).
std::string MakeTimedTree(const std::string& root) {
    testsupport::WriteFile(root + "/a.txt", "a");
    testsupport::WriteFile(root + "/nest/b.txt", std::string(300000, 'b'));
    fs::create_directories(root + "/empty");
    const std::string touch = "touch -d @" + std::to_string(kFileTime) + " a.txt && touch -d @" +
                              std::to_string(kInnerTime) + " nest/b.txt && touch -d @" + std::to_string(kNestTime) +
                              " nest && touch -d @" + std::to_string(kEmptyTime) + " empty";
    EXPECT_EQ(testsupport::Run(touch, root), 0);
    return root;
}

}  // namespace

TEST_F(ArchiveTest, ExtractionKeepsTimesAndMakesEmptyFolders) {
    const std::string tree = MakeTimedTree(work / "tree");
    ASSERT_EQ(testsupport::Run("zip -q -r ../t.zip a.txt empty nest && 7z a -bd ../t.7z a.txt empty nest >/dev/null && "
                               "tar cf ../t.tar a.txt empty nest && tar czf ../t.tar.gz a.txt empty nest",
                               tree),
              0);
    for (const char* name : {"t.zip", "t.7z", "t.tar", "t.tar.gz"}) {
        SCOPED_TRACE(name);
        const std::string out = work / (std::string(name) + ".out");
        Open(work / name)->ExtractToFolder({}, out, true);
        EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"a.txt", "nest/b.txt"}));
        EXPECT_TRUE(fs::is_directory(out + "/empty"));
        EXPECT_EQ(ModificationTime(out + "/a.txt"), kFileTime);
        EXPECT_EQ(ModificationTime(out + "/nest/b.txt"), kInnerTime);
        EXPECT_EQ(ModificationTime(out + "/empty"), kEmptyTime);
        EXPECT_EQ(ModificationTime(out + "/nest"), kNestTime);  // set after b.txt was written into it
    }
    // RAR through libarchive: its empty folder, and each item's stored time.
    I7zArchiveReaderPtr rar = Open(testsupport::DataPath("archives/rar/test_read_format_rar.rar"));
    const std::string out = work / "rar.out";
    rar->ExtractToFolder({}, out, true);
    EXPECT_TRUE(fs::is_directory(out + "/testemptydir"));
    for (const char* item : {"test.txt", "testdir/test.txt", "testdir", "testemptydir"}) {
        const uint64_t stored = rar->ItemFileTime(rar->IndexOfPath(item), false);
        ASSERT_NE(stored, 0u) << item;
        EXPECT_EQ(ModificationTime(out + "/" + item), int64_t((stored - 116444736000000000ull) / 10000000)) << item;
    }
}

// Extracted files and folders keep the archive's permission bits, masked by the umask and
// without set-user-ID, set-group-ID or sticky bits (as bsdtar does without -p); they were always
// 0644 and 0755. A folder gets its mode last, so a read-only one still receives its files.
TEST_F(ArchiveTest, ExtractedItemsKeepTheArchivesPermissionBitsUnderTheUmask) {
    const std::string src = work / "modes";
    struct Case {
        const char* name;
        mode_t stored, extracted;  // under umask 027
    };
    const Case files[] = {{"run.sh", 0755, 0750}, {"secret.txt", 0600, 0600}, {"read-only.txt", 0444, 0440},
                          {"setuid", 04755, 0750}, {"open.txt", 0666, 0640}, {"dir/inner.txt", 0644, 0640}};
    for (const Case& c : files) testsupport::WriteFile(src + "/" + c.name, c.name);
    for (const Case& c : files) ASSERT_EQ(::chmod((src + "/" + c.name).c_str(), c.stored), 0) << c.name;
    ASSERT_EQ(::chmod((src + "/dir").c_str(), 0555), 0);
    ASSERT_EQ(testsupport::Run("zip -q -r ../modes.zip . && tar cf ../modes.tar . && tar czf ../modes.tar.gz .", src), 0);
    const mode_t before = ::umask(027);
    for (const char* archive : {"modes.zip", "modes.tar", "modes.tar.gz"}) {
        SCOPED_TRACE(archive);
        const std::string out = work / (std::string(archive) + ".out");
        Open(work / archive)->ExtractToFolder({}, out, true);
        for (const Case& c : files) {
            struct stat info {};
            ASSERT_EQ(::stat((out + "/" + c.name).c_str(), &info), 0) << c.name;
            EXPECT_EQ(info.st_mode & 07777, c.extracted) << c.name;
        }
        struct stat folder {};
        ASSERT_EQ(::stat((out + "/dir").c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, mode_t(0550));
        ::chmod((out + "/dir").c_str(), 0755);  // the temporary folder goes afterwards
    }
    ::umask(before);
    ::chmod((src + "/dir").c_str(), 0755);
}

TEST_F(ArchiveTest, FoldersAnExtractionMadeGoAgainWhenItFailsIsCancelledOrDeclined) {
    const std::string tree = MakeTimedTree(work / "tree");
    ASSERT_EQ(testsupport::Run("zip -q -r ../t.zip a.txt empty nest && 7z a -bd -tzip -pSECRET ../locked.zip nest >/dev/null",
                               tree),
              0);
    auto cancelAtOnce = [](void*, I7zArchiveReader&, bool isTotal, uint64_t) -> int32_t {
        return isTotal ? 0 : kOperationAborted;
    };
    // Cancelled into a folder that did not exist: nothing of it is left.
    I7zArchiveReaderPtr reader = Open(work / "t.zip");
    reader->SetProgressHandler(nullptr, cancelAtOnce);
    EXPECT_THROW(reader->ExtractToFolder({}, work / "new/dest", true), EOV7zException);
    EXPECT_FALSE(fs::exists(work / "new"));

    // Cancelled into the user's folder: what was there stays, folders of the user's too.
    const std::string mine = work / "mine";
    testsupport::WriteFile(mine + "/nest/mine.txt", "mine");
    fs::create_directories(mine + "/own-empty");
    EXPECT_THROW(reader->ExtractToFolder({}, mine, true), EOV7zException);
    EXPECT_EQ(ListFiles(mine), std::vector<std::string>{"nest/mine.txt"});
    EXPECT_TRUE(fs::is_directory(mine + "/own-empty"));
    EXPECT_FALSE(fs::exists(mine + "/empty"));

    // No password: declined, and no folder made for it stays.
    I7zArchiveReaderPtr locked = Open(work / "locked.zip");
    EXPECT_FALSE(locked->ExtractToFolderAsking({}, -1, work / "declined", true, false));
    EXPECT_FALSE(fs::exists(work / "declined"));
}

TEST_F(ArchiveTest, HardLinksOfATarAreWrittenWithTheirTargetsData) {
    const std::string tree = work / "links";
    testsupport::WriteFile(tree + "/a.txt", "the data of a\n");
    fs::create_directories(tree + "/nest");
    fs::create_hard_link(tree + "/a.txt", tree + "/nest/b.txt");
    ASSERT_EQ(testsupport::Run("tar cf ../l.tar a.txt nest && tar czf ../l.tar.gz a.txt nest", tree), 0);
    for (const char* name : {"l.tar", "l.tar.gz"}) {  // the plug-in's tar, and libarchive's
        SCOPED_TRACE(name);
        I7zArchiveReaderPtr reader = Open(work / name);
        const int32_t link = reader->IndexOfPath("nest/b.txt");
        ASSERT_GE(link, 0);
        EXPECT_EQ(reader->ItemSize(link), 14);
        const std::string all = work / (std::string(name) + ".all");
        reader->ExtractToFolder({}, all, true);
        EXPECT_EQ(testsupport::ReadFile(all + "/nest/b.txt"), "the data of a\n");
        struct stat info{};
        ASSERT_EQ(::stat((all + "/nest/b.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_nlink, 1u);  // a copy, no link
        // The link alone: its target's data comes from the archive.
        const std::string alone = work / (std::string(name) + ".alone");
        reader->ExtractToFolder({uint32_t(link)}, alone, false);
        EXPECT_EQ(ListFiles(alone), std::vector<std::string>{"b.txt"});
        EXPECT_EQ(testsupport::ReadFile(alone + "/b.txt"), "the data of a\n");
    }
}

// An item named as the archive (or one of its volumes), extracted with "Replace" into the
// archive's own folder, is written beside it under a free name: the archive being read is never
// replaced, whichever back end reads it.
TEST_F(ArchiveTest, AnItemNeverReplacesTheArchiveItIsExtractedFrom) {
    struct Case {
        const char* item;  // named as the archive or a volume of it
        const char* make;  // run in a folder holding the item and big.bin, writing into the one above
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"self.zip", "zip -q ../self.zip self.zip", {"self.zip"}},
        {"self.7z", "7z a -bd ../self.7z self.7z >/dev/null", {"self.7z"}},
        {"self.tar.gz", "tar czf ../self.tar.gz self.tar.gz", {"self.tar.gz"}},
        {"set.7z.002", "7z a -bd -mx0 -v4k ../set.7z set.7z.002 big.bin >/dev/null", {"set.7z.001", "set.7z.002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const std::string folder = work / (std::string(c.item) + ".dir");
        testsupport::WriteFile(folder + "/src/" + c.item, "the item's own bytes");
        std::string noise(6000, '\0');
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
        testsupport::WriteFile(folder + "/src/big.bin", noise);
        ASSERT_EQ(testsupport::Run(c.make, folder + "/src"), 0);
        std::vector<std::string> before;
        for (const std::string& part : c.parts) before.push_back(testsupport::ReadFile(folder + "/" + part));
        TOVFolderExtractionOptions options;
        options.WhenTaken = TOVNameTaken::Replace;
        const TOVFolderExtractionReport report = Open(folder + "/" + c.parts[0])->ExtractToFolder({}, folder, options);
        for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(testsupport::ReadFile(folder + "/" + c.parts[i]), before[i]);
        ASSERT_EQ(report.Renamed.size(), 1u);
        EXPECT_EQ(report.Renamed[0].Item, c.item);
        EXPECT_EQ(testsupport::ReadFile(folder + "/" + report.Renamed[0].WrittenAs), "the item's own bytes");
    }
}
