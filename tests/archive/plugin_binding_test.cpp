/*
 * Tests how the archive plug-in is found, loaded and used. A path picks the library file name: a
 * folder gets the default name, a file ending in .so is used as it stands, and a bare name is
 * looked for beside the executable and then in the fallback places. A successful load registers
 * the ZIP file type with its extensions. A failed load only writes to the log and raises when a
 * reader is constructed. The last tests cover the format chosen from a file name and the zip check
 * on a stream, which must leave the stream's position where it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_reader.h"
#include "archive/seven_zip_library.h"
#include "core/global_settings.h"
#include "core/stream.h"
#include "platform/exceptions.h"
#include "platform/executable_path.h"
#include "support/test_support.h"

namespace {

// The distribution's own library. The tests that really load a library link to it or list it as a
// fallback, so they need it installed.
const char* const kSystemPlugIn = "/usr/lib/p7zip/7z.so";

// Every test starts with no plug-in loaded, an empty log and the executable's folder in a
// temporary place, so that nothing is found beside the real executable.
class PlugInBinding : public ::testing::Test {
protected:
    // The binding, the executable folder, the fallback list and the registered formats are global.
    // Each is reset here so that no earlier test's load carries over. ftZIP is unregistered so
    // that FormatInfoOfType only sees what this test registered, and the log is enabled so that
    // HasLine has text to search.
    void SetUp() override {
        UnbindArchiveLibrary();
        SetExecutableFolderOverride(exeDir.Path());
        SetArchivePlugInFallbackPlaces({});
        GlobalSettings().SetLoadedPlugIns(0);
        UnregisterFileFormat(ftZIP);
        GlobalSettings().ClearLog();
        GlobalSettings().SetLogEnabled(true);
    }
    // Clearing the override puts back the real executable folder for code that runs after these
    // tests.
    void TearDown() override {
        UnbindArchiveLibrary();
        SetExecutableFolderOverride("");
    }
    testsupport::TempDir exeDir;
};

// The line ending is part of the search, so the text must end a line. For example, "Error loading
// DLL: ov7zip32.so" does not match the line logged for "/nowhere/plugins/ov7zip32.so".
bool HasLine(const std::string& line) { return GlobalSettings().LogText().find(line + "\r\n") != std::string::npos; }

}  // namespace

TEST_F(PlugInBinding, PathFormsChooseTheLibraryFileName) {
    struct Case {
        std::string path, expected;
    };
    // A folder with or without a trailing slash gets ov7zip32.so appended. A path ending in .SO,
    // in upper case, is taken as the library itself. An empty path leaves the bare name.
    for (const Case& c : {Case{"/nowhere/plugins", "/nowhere/plugins/ov7zip32.so"},
                          Case{"/nowhere/plugins/", "/nowhere/plugins/ov7zip32.so"},
                          Case{"/nowhere/x/other.SO", "/nowhere/x/other.SO"}, Case{"", "ov7zip32.so"}}) {
        // The non-raising form returns false, but it still records the name it tried and logs the
        // failure.
        EXPECT_FALSE(LoadArchivePlugIn(false, c.path)) << c.path;
        EXPECT_EQ(ArchiveLibraryFileName(), c.expected);
        EXPECT_TRUE(HasLine("Error loading DLL: " + c.expected));
    }
    try {
        // With true, the same failure raises. The EOV7zException handler comes first so that a
        // 7z-specific error is told apart from the general EOVException the test expects.
        LoadArchivePlugIn(true, "/nowhere/plugins");
        FAIL() << "no exception";
    } catch (const EOV7zException&) {
        FAIL() << "the raising form reports the general error";
    } catch (const EOVException& error) {
        EXPECT_STREQ(error.what(), "A required library file (/nowhere/plugins/ov7zip32.so) was not found");
    }
}

TEST_F(PlugInBinding, LoadsFromAFolderAndRegistersTheArchiveKind) {
    ASSERT_TRUE(testsupport::Exists(kSystemPlugIn)) << "p7zip-full is not installed";
    testsupport::TempDir plugins;
    // The library only has to carry the default name inside the folder, so a symlink to the system
    // one is enough.
    std::filesystem::create_symlink(kSystemPlugIn, plugins / "ov7zip32.so");
    EXPECT_TRUE(LoadArchivePlugIn(false, plugins.Path()));
    EXPECT_TRUE(GlobalSettings().LoadedPlugIns() & ovpiArchive);
    EXPECT_TRUE(HasLine("SEVENZIP INITIALIZATION..."));
    EXPECT_TRUE(HasLine("SevenZip Loaded successfully..."));
    TOVFileFormatInfo* archive = FormatInfoOfType(ftZIP);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->Description, "Zip Archive");
    // One registration covers every archive kind the reader handles, compound extensions like
    // TAR.GZ included.
    EXPECT_EQ(archive->Extensions, "ZIP;ZIPX;7Z;RAR;CBZ;CBR;CB7;CBT;TAR.GZ;TGZ;TAR.BZ2;TBZ2;TBZ;TAR.XZ;TXZ");
    EXPECT_EQ(archive->Internal, 1);
    // The extension match ignores case: ".ZipX" finds ftZIP.
    EXPECT_EQ(FileTypeOfName("/a/b.ZipX"), ftZIP);
    // Loaded once: a new name is remembered, the library is not reloaded.
    EXPECT_TRUE(LoadArchivePlugIn(false, "/nowhere"));
    EXPECT_EQ(ArchiveLibraryFileName(), "/nowhere/ov7zip32.so");
    EXPECT_EQ(ArchiveLibraryLoadedPath(), plugins / "ov7zip32.so");
    const TArchivePlugInInfo info = ArchivePlugInInfo();
    EXPECT_FALSE(info.HasVirtualDestructor);
    // The loaded library reports its format handlers, and the system one has at least ten.
    EXPECT_GE(info.Handlers.size(), 10u);
}

TEST_F(PlugInBinding, BareNameIsFoundBesideTheExecutableFirst) {
    // The fixture's executable folder is empty apart from this link, so finding it proves the
    // executable's folder is searched for a bare name.
    std::filesystem::create_symlink(kSystemPlugIn, exeDir / "ov7zip32.so");
    EXPECT_TRUE(LoadArchivePlugIn(false, ""));
    EXPECT_EQ(ArchiveLibraryLoadedPath(), exeDir / "ov7zip32.so");
}

TEST_F(PlugInBinding, BareNameFallsBackToTheDistributionsPlugIn) {
    // The fallback places are tried in order. The missing first entry is passed over and the
    // second is bound.
    SetArchivePlugInFallbackPlaces({"/nowhere/7z.so", kSystemPlugIn});
    EXPECT_TRUE(LoadArchivePlugIn(false, ""));
    EXPECT_EQ(ArchiveLibraryLoadedPath(), kSystemPlugIn);
}

TEST_F(PlugInBinding, MissingPlugInLeavesNoTraceButTheLog) {
    // With an empty executable folder and no fallbacks, nothing can be found, so no plug-in is
    // reported both before and after the loader is installed.
    EXPECT_EQ(GlobalSettings().LoadPlugIns("", 0x20), 0);
    InstallArchivePlugInLoader();
    EXPECT_EQ(GlobalSettings().LoadPlugIns("", 0x20), 0);
    EXPECT_FALSE(GlobalSettings().LoadedPlugIns() & ovpiArchive);
    EXPECT_EQ(FormatInfoOfType(ftZIP), nullptr);
    EXPECT_TRUE(HasLine("Error loading DLL: ov7zip32.so"));
    // Every reader construction tries again and raises the loading error.
    try {
        // Constructing a reader tries the load again, and this time the failure raises the
        // 7z-specific error.
        NewArchiveReader(ArchiveFormatForFile("a.zip"));
        FAIL() << "no exception";
    } catch (const EOV7zException& error) {
        EXPECT_STREQ(error.what(), "An error was encountered loading a library file (ov7zip32.so)");
    }
}

TEST_F(PlugInBinding, LibrariesWithoutTheExportsAreRefusedAndFreed) {
    struct Case {
        const char* path;
        bool logged;
    };
    // Both libraries load as files, so LoadArchivePlugIn returns true. The refusal comes at reader
    // construction, when the library is also unbound. Only the first case writes "SevenZip Load
    // Error" to the log.
    for (const Case& c : {Case{FAKE_PLUGIN_WITHOUT_EXPORTS, true}, Case{FAKE_PLUGIN_WITHOUT_HANDLER_PROPERTY, false}}) {
        GlobalSettings().ClearLog();
        ASSERT_TRUE(LoadArchivePlugIn(false, c.path)) << c.path;
        try {
            NewArchiveReader(ArchiveFormatForFile("a.zip"));
            FAIL() << "no exception for " << c.path;
        } catch (const EOV7zException& error) {
            EXPECT_EQ(error.what(), "The library file (" + std::string(c.path) + ") is not valid");
        }
        EXPECT_EQ(HasLine("SevenZip Load Error"), c.logged) << c.path;
        // After the refusal no library stays bound, so the next reader construction would try to
        // load again.
        EXPECT_FALSE(ArchiveLibraryLoaded());
    }
}

TEST_F(PlugInBinding, FormatForFileByExtension) {
    struct Case {
        const char* name;
        TGUID id;
    };
    // The extension alone decides: ".gz" maps to Zip while ".gzip" maps to GZip. A name whose last
    // part has no known extension, such as "noext" or "/d.7z/file" with .7z only in a folder,
    // falls back to Zip.
    for (const Case& c : {Case{"a.7z", CLSID_CFormat7z}, Case{"A.TAR", CLSID_CFormatTar}, Case{"a.tar.gz", CLSID_CFormatCompressedTar},
                          Case{"b.zipx", CLSID_CFormatZip}, Case{"c.epub", CLSID_CFormatZip}, Case{"x.bz2", CLSID_CFormatBZip2},
                          Case{"x.BZIP2", CLSID_CFormatBZip2}, Case{"x.gzip", CLSID_CFormatGZip}, Case{"x.gz", CLSID_CFormatZip},
                          Case{"x.cab", CLSID_CFormatCab}, Case{"x.Rar", CLSID_CFormatRar}, Case{"x.iso", CLSID_CFormatIso},
                          Case{"x.chm", CLSID_CFormatChm}, Case{"x.lzh", CLSID_CFormatLzh}, Case{"noext", CLSID_CFormatZip},
                          Case{"/d.7z/file", CLSID_CFormatZip}, Case{"x.cbz", CLSID_CFormatZip}, Case{"x.CBR", CLSID_CFormatRar},
                          Case{"x.cb7", CLSID_CFormat7z}, Case{"x.cbt", CLSID_CFormatTar},
                          Case{"x.TGZ", CLSID_CFormatCompressedTar}, Case{"x.tbz2", CLSID_CFormatCompressedTar},
                          Case{"x.tbz", CLSID_CFormatCompressedTar}, Case{"x.tar.xz", CLSID_CFormatCompressedTar},
                          Case{"x.txz", CLSID_CFormatCompressedTar}, Case{"x.tar.bz2", CLSID_CFormatCompressedTar}})
        EXPECT_EQ(ArchiveFormatForFile(c.name).ToString(), c.id.ToString()) << c.name;
    // ToString gives the braced, upper-case, hyphenated form that the comparisons above rely on.
    EXPECT_EQ(CLSID_CFormatTar.ToString(), "{23170F69-40C1-278A-1000-000110EE0000}");
}

TEST_F(PlugInBinding, IsZipStreamKeepsThePosition) {
    TOVMemoryStream stream;
    // The bytes start "PK" at offsets 2 and 6. Offset 6 has only those two bytes left after it.
    stream.Write("xxPK\3\4PK", 8);
    stream.SetPosition(2);
    // Without a plug-in the check is false even where the bytes match, and the position is still
    // kept.
    EXPECT_FALSE(IsZipStream(stream)) << "false without the plug-in";
    EXPECT_EQ(stream.Position(), 2);
    SetArchivePlugInFallbackPlaces({kSystemPlugIn});
    ASSERT_TRUE(LoadArchivePlugIn(false, ""));
    struct Case {
        int64_t position;
        bool zip;
    };
    // Positions 2 and 6 start with "PK" and count as zip. Position 0 starts "xx", 7 starts "K",
    // and 8 is the end, so none of these counts.
    for (const Case& c : {Case{2, true}, Case{0, false}, Case{6, true}, Case{7, false}, Case{8, false}}) {
        stream.SetPosition(c.position);
        EXPECT_EQ(IsZipStream(stream), c.zip) << c.position;
        EXPECT_EQ(stream.Position(), c.position);
    }
}
