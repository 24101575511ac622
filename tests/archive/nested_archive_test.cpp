// Archives inside archives: a cbz inside a 7z inside a zip (made at run time) listed and read
// through all three, paths split at the deepest, a rewritten outer file seen from inside, the
// copy in memory or on disk by the entry cap and gone with the catalogue, and the depth limit.
#include <dirent.h>
#include <unistd.h>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive_test_fixture.h"
#include "core/archive_entry_source.h"
#include "core/stream.h"
#include "platform/exceptions.h"

namespace {

// The count includes "." and ".." and the descriptor opendir holds while reading. It only means
// something when compared with another call, which is how the copy test uses it.
int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// "l3.zip": the archive of one level of the deep nest.
std::string LevelName(int level) {
    std::string name(1, 'l');
    name += std::to_string(level);
    name += ".zip";
    return name;
}

// The base fixture gives each test its own `work` folder and the entry-cap settings used below.
class NestedArchive : public archivetest::ArchiveTest {
protected:
    // outer.zip holds notes.txt and in/mid.7z; mid.7z holds book.cbz; book.cbz holds two pages.
    void MakeNest() {
        testsupport::WriteFile(work / "pages/p01.txt", "page one");
        testsupport::WriteFile(work / "pages/p02.txt", "page two");
        // The -j option drops the folder part, so both pages sit at the top of book.cbz. The
        // archive is written one level up, into work.
        ASSERT_EQ(testsupport::Run("zip -q -j ../book.cbz p01.txt p02.txt", work / "pages"), 0);
        ASSERT_EQ(testsupport::Run("7z a -bd -y mid.7z book.cbz >/dev/null", work.Path()), 0);
        // The placeholder makes in/ exist so that cp can copy into it. It is removed before
        // zipping, so in/ holds only mid.7z.
        testsupport::WriteFile(work / "in/x", "");
        ASSERT_EQ(testsupport::Run("cp mid.7z in/mid.7z && rm in/x && echo notes > notes.txt && zip -q -r outer.zip notes.txt in",
                                   work.Path()),
                  0);
        // Catalogues are shared and kept by path. Clearing them makes the tests open the freshly
        // built files, not a catalogue left by an earlier test over the same path.
        ForgetAll();
    }
    static void ForgetAll() { TOVArchiveCatalog::ForgetAll(); }
};

}  // namespace

TEST_F(NestedArchive, PathsSplitAtTheDeepestArchiveAndItIsReadThroughAllThree) {
    MakeNest();
    // This path runs through two archives before book.cbz, so splitting must go past outer.zip and
    // mid.7z to the deepest.
    const std::string book = work / "outer.zip/in/mid.7z/book.cbz";
    std::string archive, inner;
    ASSERT_TRUE(SplitArchivePath(book + "/p02.txt", true, archive, inner));
    EXPECT_EQ(archive, book);
    EXPECT_EQ(inner, "/p02.txt");
    // in/ is a folder inside outer.zip, not an archive, so the split stops at outer.zip.
    ASSERT_TRUE(SplitArchivePath(work / "outer.zip/in/", true, archive, inner));
    EXPECT_EQ(archive, work / "outer.zip") << "a plain folder inside stays a folder";
    EXPECT_FALSE(SplitArchivePath(work / "missing.zip/in/mid.7z", true, archive, inner)) << "the outermost must exist";

    const std::shared_ptr<TOVArchiveCatalog> catalog = TOVArchiveCatalog::Open(book);
    ASSERT_EQ(catalog->Count(), 2);
    EXPECT_EQ(catalog->FileName(), book) << "known by the path through its parents";
    EXPECT_FALSE(catalog->ChangedOnDisk());
    TOVMemoryStream page;
    // IndexOfPath takes the inner path without the leading slash that SplitArchivePath leaves.
    // ExtractItem reports through an error object instead of raising.
    ASSERT_FALSE(catalog->ExtractItem(catalog->IndexOfPath("p02.txt"), page).Failed());
    EXPECT_EQ(archivetest::StreamText(page), "page two");
    // While a shared_ptr is held, opening the same path returns that same catalogue instead of
    // reading the nest again.
    EXPECT_EQ(TOVArchiveCatalog::Open(book), catalog) << "opened once while it is held";
    const std::shared_ptr<TOVArchiveCatalog> outer = TOVArchiveCatalog::Open(work / "outer.zip");
    EXPECT_TRUE(outer->ItemIsArchiveByName(outer->IndexOfPath("in/mid.7z")));
}

TEST_F(NestedArchive, TheCopyIsInMemoryUnderTheEntryCapOnDiskOverItAndGoesWithTheCatalogue) {
    MakeNest();
    // The cap is a setting that outlives this test, so it is saved here and put back after the
    // loop.
    const int64_t cap = EntryCapBytes();
    // Under the normal cap the copy of mid.7z lives in a memfd, whose link reads "/memfd:". Under
    // a 100-byte cap, which this test expects mid.7z to pass, it goes to a temporary file on disk.
    for (const auto& [limit, where] : {std::pair<int64_t, const char*>{cap, "/memfd:"}, {100, "/quorvix/temporary/"}}) {
        SetEntryCapBytes(limit);
        // Counted before the catalogue opens, so any descriptor the copy holds shows as a
        // difference after.
        const int before = OpenDescriptors();
        {
            const std::shared_ptr<TOVArchiveCatalog> catalog = TOVArchiveCatalog::Open(work / "outer.zip/in/mid.7z");
            EXPECT_EQ(catalog->Count(), 1);
            char target[512] = {};
            // ReadPath is a link, and readlink gives what it points to. One byte is held back so
            // that the zero-filled buffer stays terminated.
            const ssize_t length = readlink(catalog->ReadPath().c_str(), target, sizeof target - 1);
            ASSERT_GT(length, 0) << catalog->ReadPath();
            EXPECT_NE(std::string(target).find(where), std::string::npos) << target << " with a cap of " << limit;
            // Forgetting the catalogues leaves this block's shared_ptr as the last reference. When
            // it goes at the brace, the copy's descriptor must close.
            ForgetAll();
        }
        EXPECT_EQ(OpenDescriptors(), before) << "the copy is closed, and with it gone";
    }
    SetEntryCapBytes(cap);
}

TEST_F(NestedArchive, ARewrittenOuterFileIsSeenInside) {
    MakeNest();
    {
        const std::shared_ptr<TOVArchiveCatalog> catalog = TOVArchiveCatalog::Open(work / "outer.zip/in/mid.7z");
        EXPECT_EQ(catalog->Count(), 1);
        // The short sleep lets the rewritten outer.zip get a newer time. Zip then updates
        // notes.txt in place, while the catalogue of mid.7z, read from a copy, is still held.
        ASSERT_EQ(testsupport::Run("sleep 0.01 && echo more >> notes.txt && zip -q outer.zip notes.txt", work.Path()), 0);
        EXPECT_TRUE(catalog->ChangedOnDisk());
        // The change is in the outermost file, and the message names that file, not mid.7z.
        EXPECT_NE(catalog->ChangedOnDiskMessage().find("outer.zip"), std::string::npos) << catalog->ChangedOnDiskMessage();
    }
}

TEST_F(NestedArchive, ArchivesDeeperThanEightAreRefusedWithTheReason) {
    testsupport::WriteFile(work / "a.txt", "a");
    std::string previous = "a.txt";
    for (int level = 1; level <= kMaxArchiveDepth + 1; ++level) {
        const std::string name = LevelName(level);
        ASSERT_EQ(testsupport::Run("zip -q " + name + " " + previous, work.Path()), 0);
        previous = name;
    }
    std::string path = work.Path();
    for (int level = kMaxArchiveDepth + 1; level >= 1; --level) path.append(1, '/').append(LevelName(level));
    ForgetAll();
    // Dropping "/l1.zip" leaves l9.zip down to l2.zip, which is eight archives. l2.zip's one item
    // is l1.zip.
    std::string eighth = path.substr(0, path.rfind('/'));
    EXPECT_EQ(TOVArchiveCatalog::Open(eighth)->Count(), 1) << "eight deep is read";
    try {
        // The full path makes l1.zip a ninth level, which Open refuses with a message naming the
        // limit.
        TOVArchiveCatalog::Open(path);
        FAIL() << "nine deep was opened";
    } catch (const EOV7zException& error) {
        EXPECT_NE(std::string(error.what()).find("deeper than 8"), std::string::npos) << error.what();
    }
}

TEST_F(NestedArchive, AFolderNamedLikeAnArchiveStaysAFolder) {
    testsupport::WriteFile(work / "tree/shelf.zip/p.txt", "p");
    testsupport::WriteFile(work / "tree/deep/box.cbz/q.txt", "q");  // known only from the deeper path
    // Run from inside the box.cbz folder, "../../../" is work. in.zip is a real archive, also
    // copied into the folder named shelf.zip.
    ASSERT_EQ(testsupport::Run("zip -q ../../../in.zip q.txt && cp ../../../in.zip ../../shelf.zip/in.zip", work / "tree/deep/box.cbz"), 0);
    // shelf.zip is added with its folder entries. deep is added with -D, which writes none, so
    // deep and deep/box.cbz are known only from q.txt's path.
    ASSERT_EQ(testsupport::Run("zip -q -r ../folders.zip shelf.zip && zip -q -r -D ../folders.zip deep", work / "tree"), 0);
    ForgetAll();
    const std::shared_ptr<TOVArchiveCatalog> catalog = TOVArchiveCatalog::Open(work / "folders.zip");
    // Asking for deep's children makes the catalogue learn the folders implied by deeper paths.
    // Only then can box.cbz be told to be a folder.
    catalog->Children("deep");  // as a fill or the tree lists it: folders known from deeper paths are known then
    for (const char* item : {"shelf.zip/p.txt", "deep/box.cbz/q.txt"}) {
        std::string archive, inner;
        ASSERT_TRUE(SplitArchivePath(work / "folders.zip/" + item, true, archive, inner));
        EXPECT_EQ(archive, work / "folders.zip") << item;
        EXPECT_EQ(inner, std::string("/") + item);
    }
    // An archive inside such a folder is read from the archive that holds the folder.
    EXPECT_EQ(TOVArchiveCatalog::Open(work / "folders.zip/shelf.zip/in.zip")->Count(), 1);
}
