/*
 * Tests the archive path helpers. Splitting a path happens at the first extension of the table
 * that is followed by a separator or the end, optionally requiring a real archive file. Related
 * helpers cover joining and testing paths. The quick name test must agree with the path test.
 * Folder membership within an archive, and matching against the archive wildcard list, are checked
 * with edge cases.
 */
#include <gtest/gtest.h>

#include "archive/archive_path.h"
#include "support/test_support.h"

TEST(ArchivePath, SplitFindsTheFirstExtensionOfTheTableFollowedByASeparator) {
    // leads is the expected return value; archive and inner are the parts expected after the
    // separator split, both empty when nothing matches.
    struct Case {
        const char* path;
        bool leads;
        const char* archive;
        const char* inner;
    };
    // "/a.rar/b.zip/c.txt" splits at b.zip because the table's order decides, not the position in
    // the path. A split set is accepted only through its .001 part.
    for (const Case& c : {
             Case{"/Photos/Trip.ZIP/Day1/A.jpg", true, "/Photos/Trip.ZIP", "/Day1/A.jpg"},
             Case{"/d/a.zip/", true, "/d/a.zip", "/"},
             Case{"/d/a.zip", true, "/d/a.zip", ""},
             Case{"/x/a.tar.gz/", true, "/x/a.tar.gz", "/"},  // compressed tars are archives too
             Case{"/x/a.tgz/b.jpg", true, "/x/a.tgz", "/b.jpg"},
             Case{"/x/Comic.CBR/p/001.jpg", true, "/x/Comic.CBR", "/p/001.jpg"},
             Case{"/x/a.tar.gzz/", false, "", ""},
             Case{"/x/a.zipx/b", true, "/x/a.zipx", "/b"},
             Case{"/a.rar/b.zip/c.txt", true, "/a.rar/b.zip", "/c.txt"},  // table order, not position
             Case{"/backup.zipfiles/x", false, "", ""},
             Case{"/x/book.EPUB/OEBPS/c.xhtml", true, "/x/book.EPUB", "/OEBPS/c.xhtml"},
             Case{"/plain/folder/file.txt", false, "", ""},
             Case{"/d/set.7z.001/a/b.jpg", true, "/d/set.7z.001", "/a/b.jpg"},  // a byte-split set
             Case{"/d/set.ZIP.001", true, "/d/set.ZIP.001", ""},
             Case{"/d/set.7z.002/a/b.jpg", false, "", ""},  // only through its first part
         }) {
        // Prefilled with junk, so a failed split must actually clear both outputs rather than
        // leave them as they were.
        std::string archive = "junk", inner = "junk";
        EXPECT_EQ(SplitArchivePath(c.path, false, archive, inner), c.leads) << c.path;
        EXPECT_EQ(archive, c.archive) << c.path;
        EXPECT_EQ(inner, c.inner) << c.path;
    }
}

// With the check on, the archive part must be a regular file. A folder named folder.zip fails and
// leaves both outputs empty, and so does a missing file.
TEST(ArchivePath, CheckFileNeedsARealFile) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "real.zip", "PK");
    testsupport::WriteFile(dir / "folder.zip/inside.txt", "x");
    std::string archive, inner;
    EXPECT_TRUE(SplitArchivePath(dir / "real.zip/a.jpg", true, archive, inner));
    EXPECT_FALSE(SplitArchivePath(dir / "folder.zip/inside.txt", true, archive, inner));
    EXPECT_TRUE(archive.empty() && inner.empty());
    EXPECT_FALSE(SplitArchivePath(dir / "gone.zip/a.jpg", true, archive, inner));
}

TEST(ArchivePath, IsArchivePathAndArchiveFileOfPath) {
    EXPECT_TRUE(IsArchivePath("/x/a.zip", false));
    // With the second argument true, a trailing separator is required: "/x/a.zip" fails but
    // "/x/a.zip/" passes.
    EXPECT_FALSE(IsArchivePath("/x/a.zip", true));
    EXPECT_TRUE(IsArchivePath("/x/a.zip/", true));
    EXPECT_FALSE(IsArchivePath("/x/a.txt", false));
    EXPECT_EQ(ArchiveFileOfPath("/x/a.7z/b/c"), "/x/a.7z");
    // A path with no archive in it comes back unchanged. ArchiveEntryPath puts exactly one slash
    // between the parts, whether or not the archive ends in one.
    EXPECT_EQ(ArchiveFileOfPath("/x/plain/b"), "/x/plain/b");
    EXPECT_EQ(ArchiveEntryPath("/x/a.zip", "day1/p.jpg"), "/x/a.zip/day1/p.jpg");
    EXPECT_EQ(ArchiveEntryPath("/x/a.zip/", "p.jpg"), "/x/a.zip/p.jpg");
}

// The catalogue tells archive items by name with the quick test: it must answer as the path test
// does for every bare name.
TEST(ArchivePath, TheQuickNameTestAnswersAsThePathTestDoes) {
    // The list includes bare and dotless names, an empty name, and split parts, so that both tests
    // must agree on the edge cases as well.
    for (const char* name : {"a.zip", "A.ZIP", "b.Cbz", "c.tar.gz", "c.TGZ", "d.zip.001", "e.7Z.001", "f.001", "g.gz",
                             "h.zip.bak", "zip", ".zip", "i.tar.xz", "j.jpg", "k.rar", "l.part1.rar", "m.txz.001", ""}) {
        EXPECT_EQ(NameHasArchiveExtension(name), IsArchivePath(name, false)) << name;
    }
    // These two pin down actual answers, so the agreement cannot hold just because both tests
    // return false.
    EXPECT_TRUE(NameHasArchiveExtension("d.zip.001"));
    EXPECT_FALSE(NameHasArchiveExtension("h.zip.bak"));
}

TEST(ArchivePath, FolderMembershipListsDirectChildrenOnly) {
    struct Case {
        const char* item;
        const char* folder;
        bool member;
    };
    // Only direct children belong. The trailing slash on the folder is optional, and names are
    // case-sensitive. "day10" is not inside "day1", and an empty folder accepts any item, while
    // "/" accepts only top-level items.
    for (const Case& c : {Case{"photo.jpg", "/", true}, Case{"day1/photo.jpg", "/", false}, Case{"day1", "/", true},
                          Case{"day1/photo.jpg", "day1", true}, Case{"day1/photo.jpg", "day1/", true},
                          Case{"day1/sub/x.jpg", "day1/", false}, Case{"Day1/photo.jpg", "day1/", false},
                          Case{"day1/sub", "day1", true}, Case{"day1/sub/x.jpg", "", true}, Case{"day10/a.jpg", "day1", false}})
        EXPECT_EQ(IsInArchiveFolder(c.item, c.folder), c.member) << c.item << " in " << c.folder;
}

TEST(ArchivePath, WildcardListNeedsTheWholeExtension) {
    struct Case {
        const char* name;
        bool match;
    };
    // The whole extension must match: "a.ip", "a.targz" and "a.tar.gz.part" fail, and a bare .gz
    // is not in the list, while .tar.gz is.
    for (const Case& c : {Case{"a.ZIP", true}, Case{"a.zipx", true}, Case{"a.ip", false}, Case{"a.gz", false},
                          Case{"b.Lzh", true}, Case{"noext", false}, Case{"x.7z", true}, Case{"a.TAR.GZ", true},
                          Case{"a.targz", false}, Case{"a.txz", true}, Case{"book.cbz", true}, Case{"book.cb7", true},
                          Case{"a.tar.gz.part", false}})
        EXPECT_EQ(MatchesWildcardList(c.name, kArchiveWildcardList), c.match) << c.name;
    // "*.*" matches even a name with no dot, and a trailing ";" in the list is accepted.
    EXPECT_TRUE(MatchesWildcardList("anything", "*.*"));
    EXPECT_TRUE(MatchesWildcardList("a.b", "*.*;"));
}
