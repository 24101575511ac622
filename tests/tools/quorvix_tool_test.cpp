// quorvix-tool as a user runs it: output format, exit status and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

using Result = testsupport::CommandResult;

// TZ=UTC makes the times printed by list come out the same whatever the time zone of the machine
// running the tests.
Result Tool(const std::string& arguments) { return testsupport::RunCapture("TZ=UTC " QUORVIX_TOOL " " + arguments); }

class QuorvixTool : public ::testing::Test {
protected:
    // Each test starts from new files: top.txt is 10 bytes and sub/inner.txt is 11. touch gives
    // both files and the folder one fixed time, 7z packs them into a.7z, and top.txt alone goes
    // into enc.zip encrypted with SECRET. The commands run in work/src, so ../a.7z lands directly
    // in work.
    void SetUp() override {
        testsupport::WriteFile(work / "src/top.txt", "top level\n");
        testsupport::WriteFile(work / "src/sub/inner.txt", "inner file\n");
        ASSERT_EQ(testsupport::Run("touch -d @1714564800 top.txt sub sub/inner.txt && 7z a ../a.7z top.txt sub && "
                                   "7z a -tzip -pSECRET ../enc.zip top.txt",
                                   work / "src"),
                  0);
    }
    testsupport::TempDir work;
};

}  // namespace

// Only substrings of the report are checked, so other lines of the plugin report can change
// without breaking this test.
TEST_F(QuorvixTool, PlugInReportsTheLoadedLibrary) {
    const Result result = Tool("plugin");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("loaded: yes"), std::string::npos);
    EXPECT_NE(result.out.find("without virtual destructor"), std::string::npos);
    EXPECT_NE(result.out.find("{23170F69-40C1-278A-1000-000110070000}"), std::string::npos);  // 7z
    // Debian's plug-in has no RAR codec: its data comes from libarchive, as do compressed tars.
    EXPECT_NE(result.out.find("  rar cbr: libarchive (the plug-in has no RAR codec"), std::string::npos)
        << result.out;
    // The trailing newline means the line must end at txz, so no extra extension may follow on it.
    EXPECT_NE(result.out.find("  tar.gz tgz tar.bz2 tbz2 tbz tar.xz txz: libarchive\n"), std::string::npos);
}

// Items come in the order sub, sub/inner.txt, top.txt with indices 0 to 2. D marks the folder and
// F the files, and the sizes 11 and 10 match the bytes SetUp wrote. The encrypted zip must show E
// in one of its tab-separated columns.
TEST_F(QuorvixTool, ListPrintsSevenTabSeparatedColumns) {
    const Result result = Tool("list " + work / "a.7z");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "0\tD\t0\t-\t-\t2024-05-01 12:00:00\tsub\n"
              "1\tF\t11\t-\t-\t2024-05-01 12:00:00\tsub/inner.txt\n"
              "2\tF\t10\t-\t-\t2024-05-01 12:00:00\ttop.txt\n");
    const Result encrypted = Tool("list " + work / "enc.zip");
    EXPECT_EQ(encrypted.status, 0);
    EXPECT_NE(encrypted.out.find("\tE\t"), std::string::npos);
}

// A name cannot forge lines or columns of the listing.
TEST_F(QuorvixTool, ListEscapesControlCharactersInNames) {
    // The first name contains a newline and tabs arranged like a whole listing line. Printed
    // escaped as \n and \t, it stays inside its own path column. The bytes 0x01 and 0x7f print as
    // \x01 and \x7f. Two items must give exactly two newlines, so no forged line gets through.
    testsupport::ZipBuilder zip;
    zip.AddStored("a\n0\tF\t1\t-\t-\t-\tforged.txt", "x");
    zip.AddStored("b\x01\x7f.txt", "y");
    zip.Save(work / "names.zip");
    const Result result = Tool("list " + work / "names.zip");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("\ta\\n0\\tF\\t1\\t-\\t-\\t-\\tforged.txt\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\tb\\x01\\x7f.txt\n"), std::string::npos) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2);
}

// A listing that stops early prints what it read, says why on standard error and exits 1.
TEST_F(QuorvixTool, AListingThatStopsEarlySaysSoAndFails) {
    // Random data hardly compresses, so both archives come out near 300000 bytes. Cutting the tgz
    // at 150000 and the zip at 200000 drops the end of big.bin and everything after it. top.txt is
    // stored first, so it lies before the cut and can still be listed.
    ASSERT_EQ(testsupport::Run("head -c 300000 /dev/urandom > big.bin && tar czf ../whole.tgz top.txt big.bin && "
                               "head -c 150000 ../whole.tgz > ../cut.tgz && zip -q ../whole.zip top.txt big.bin && "
                               "head -c 200000 ../whole.zip > ../cut.zip",
                               work / "src"),
              0);
    for (const char* archive : {"cut.tgz", "cut.zip"}) {
        SCOPED_TRACE(archive);
        const Result result = Tool("list " + work / archive);
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_NE(result.out.find("\ttop.txt\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("is damaged: "), std::string::npos) << result.out;
    }
    // The uncut tgz is the control: it exits 0 with no damage message, which shows that the
    // failures above come from the cut alone.
    const Result whole = Tool("list " + work / "whole.tgz");
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_EQ(whole.out.find("damaged"), std::string::npos) << whole.out;
}

TEST_F(QuorvixTool, ListReadsLegacyNamesInTheCharacterSetGiven) {
    testsupport::ZipBuilder zip;
    zip.AddStored("\xF0\xD2\xC9\xD7\xC5\xD4.txt", "k", false);  // "Привет.txt" in KOI8-R, no UTF-8 flag
    zip.Save(work / "koi8.zip");
    // With --charset KOI8-R the name bytes are decoded to Cyrillic. Without the option, the
    // automatic choice must not produce that text. An unknown set name is a usage error, exit 2,
    // and the message names the set.
    const Result chosen = Tool("list --charset KOI8-R " + work / "koi8.zip");
    EXPECT_EQ(chosen.status, 0);
    EXPECT_NE(chosen.out.find("\tПривет.txt\n"), std::string::npos) << chosen.out;
    const Result automatic = Tool("list " + work / "koi8.zip");
    EXPECT_EQ(automatic.status, 0);
    EXPECT_EQ(automatic.out.find("Привет"), std::string::npos);
    const Result unknown = Tool("list --charset NO-SUCH-SET " + work / "koi8.zip");
    EXPECT_EQ(unknown.status, 2);  // a value the option cannot take: usage
    EXPECT_NE(unknown.out.find("unknown character set: NO-SUCH-SET"), std::string::npos) << unknown.out;
}

TEST_F(QuorvixTool, ExtractKeepsPathsUnlessFlat) {
    // The arguments are joined into one command string. "--flat 1" extracts only item 1,
    // sub/inner.txt, without its folder. Index 7 does not exist in the three-item archive, so that
    // run exits 1 with "No item 7".
    EXPECT_EQ(Tool("extract " + work / "a.7z " + work / "kept").status, 0);
    EXPECT_EQ(testsupport::ListFiles(work / "kept"), (std::vector<std::string>{"sub/inner.txt", "top.txt"}));
    EXPECT_EQ(Tool("extract " + work / "a.7z " + work / "flat --flat 1").status, 0);
    EXPECT_EQ(testsupport::ListFiles(work / "flat"), std::vector<std::string>{"inner.txt"});
    const Result bad = Tool("extract " + work / "a.7z " + work / "x 7");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("No item 7"), std::string::npos);
}

TEST_F(QuorvixTool, ExtractNeverOverwritesUnlessToldAndNamesWhatItSkipped) {
    testsupport::WriteFile(work / "dest/top.txt", "mine");
    // A file already at dest/top.txt is kept, and its name is reported as skipped. The run still
    // exits 0 and extracts the other file. With --overwrite the file is replaced and nothing is
    // reported as skipped.
    const Result kept = Tool("extract " + work / "a.7z " + work / "dest");
    EXPECT_EQ(kept.status, 0);
    EXPECT_NE(kept.out.find("skipped"), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("top.txt"), std::string::npos) << kept.out;
    EXPECT_EQ(testsupport::ReadFile(work / "dest/top.txt"), "mine");
    EXPECT_EQ(testsupport::ReadFile(work / "dest/sub/inner.txt"), "inner file\n");
    const Result replaced = Tool("extract " + work / "a.7z " + work / "dest --overwrite");
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(replaced.out.find("skipped"), std::string::npos) << replaced.out;
    EXPECT_EQ(testsupport::ReadFile(work / "dest/top.txt"), "top level\n");
}

// A run that fails still names what it skipped before the failure.
TEST_F(QuorvixTool, AFailedExtractionStillNamesWhatItSkipped) {
    // The entries are stored uncompressed with top.txt first, so the skip of top.txt happens
    // before the read of bad.txt fails.
    testsupport::ZipBuilder zip;
    zip.AddStored("top.txt", "new top");
    zip.AddStored("bad.txt", "right");
    zip.Save(work / "bad.zip");
    std::string bytes = testsupport::ReadFile(work / "bad.zip");
    // "wrong" has the same length as "right", so every offset stays valid and only the CRC check
    // of bad.txt fails.
    bytes.replace(bytes.find("right"), 5, "wrong");  // its data no longer matches its CRC
    testsupport::WriteFile(work / "bad.zip", bytes);
    testsupport::WriteFile(work / "dest/top.txt", "mine");
    const Result run = Tool("extract " + work / "bad.zip " + work / "dest");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("skipped (a file of its name is there; --overwrite replaces it): top.txt"), std::string::npos)
        << run.out;
    EXPECT_EQ(testsupport::ReadFile(work / "dest/top.txt"), "mine");
}

TEST_F(QuorvixTool, ExitStatusIsZeroDoneOneFailedTwoUsage) {
    const std::string a = work / "a.7z";
    // Status 1 covers files or items that are missing. Status 2 covers an unknown command, missing
    // arguments, and option values that cannot be parsed, such as the index "seven", the size
    // "huge" or an unknown character set.
    const std::pair<std::string, int> cases[] = {
        {"list " + a, 0},
        {"list " + work / "missing.zip", 1},
        {"cat " + a + " missing.txt", 1},
        {"frobnicate", 2},
        {"list", 2},
        {"list " + a + " --charset NO-SUCH-CHARSET", 2},
        {"extract " + a, 2},
        {"extract " + a + " " + work / "x" + " seven", 2},
        {"cat " + a, 2},
        {"info", 2},
        {"decode " + a, 2},
        {"thumbs " + a + " --size huge", 2},
    };
    for (const auto& [arguments, status] : cases) EXPECT_EQ(Tool(arguments).status, status) << arguments;
    // Every option of every command is in the usage text.
    const Result usage = Tool("");
    EXPECT_EQ(usage.status, 2);
    for (const char* synopsis : {"list ARCHIVE [--password P] [--charset NAME]",
                                 "extract ARCHIVE DEST [--flat] [--overwrite] [--password P] [INDEX...]",
                                 "cat ARCHIVE INNER-PATH [--password P]", "decode FILE OUT.pam [--size WxH] [--frame N]",
                                 "thumbs ARCHIVE [--size N] [--threads N] [--out DIR] [--password P]"})
        EXPECT_NE(usage.out.find(synopsis), std::string::npos) << synopsis;
}

TEST_F(QuorvixTool, CatWritesTheItemsBytes) {
    EXPECT_EQ(Tool("cat " + work / "a.7z sub/inner.txt").out, "inner file\n");
    EXPECT_EQ(Tool("cat " + work / "enc.zip top.txt --password SECRET").out, "top level\n");
    // Without the password, cat of the encrypted item exits 1, and its whole output is exactly
    // this one line.
    const Result noPassword = Tool("cat " + work / "enc.zip top.txt");
    EXPECT_EQ(noPassword.status, 1);
    EXPECT_EQ(noPassword.out, "Password is required\n");
    EXPECT_EQ(Tool("cat " + work / "a.7z missing.txt").status, 1);
}

TEST_F(QuorvixTool, FilesThatAreNoArchivesFailWithTheReason) {
    // A .zip name does not make a file an archive: plain text fails with status 1 and a non-empty
    // reason.
    testsupport::WriteFile(work / "text.zip", "plain text");
    const Result result = Tool("list " + work / "text.zip");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(result.out.empty());
    EXPECT_EQ(Tool("list " + work / "missing.zip").status, 1);
    EXPECT_EQ(Tool("frobnicate").status, 2);
}

TEST_F(QuorvixTool, ListAndExtractTakePathsThroughArchivesInsideArchives) {
    // After this, outer.zip in work holds a.7z under the name a.7z.
    ASSERT_EQ(testsupport::Run("zip -q ../outer.zip ../a.7z && cd .. && zip -q outer.zip a.7z", work / "src"), 0);
    // outer.zip/a.7z reaches the inner archive as if outer.zip were a folder, and both list and
    // extract accept such a path. A name that is not in the outer archive fails with status 1, and
    // the message names it.
    const Result listed = Tool("list " + work / "outer.zip/a.7z");
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find("\tsub/inner.txt\n"), std::string::npos) << listed.out;
    EXPECT_EQ(Tool("extract " + work / "outer.zip/a.7z " + work / "nested").status, 0);
    EXPECT_EQ(testsupport::ReadFile(work / "nested/sub/inner.txt"), "inner file\n");
    const Result missing = Tool("list " + work / "outer.zip/none.7z");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("none.7z"), std::string::npos) << missing.out;
}
