// Extraction through the thumbnail view's I/O object: the whole archive with its folders, a
// selection flat (folder entries write nothing, same names from different folders), an empty
// selection, passwords asked on the GUI thread, cancelling, a stale index, one entry; the end is
// reported exactly once and says why an extraction failed.
#include "shell/ovanta_mio.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "archive/archive_catalog.h"
#include "archive/password_broker.h"
#include "core/global_settings.h"
#include "mview/ovanta_mview.h"
#include "platform/message_box.h"
#include "support/archive_loading.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "shell/browsing.h"

#include <cstdio>

namespace {

// An archive's item as a view's entry knows it.
TOVEntryHandle Item(const std::string& archive, const std::string& inner) {
    const auto catalog = TOVArchiveCatalog::Open(archive);
    return {catalog, catalog->IndexOfPath(inner)};
}

class MViewExtraction : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    void SetUp() override {
        testsupport::ForgetArchives();
        const std::string src = dir / "src";
        testsupport::Run("mkdir -p '" + src + "/a/inner' '" + src + "/b'");
        testsupport::WriteFile(src + "/a/same.txt", "from a");
        testsupport::WriteFile(src + "/b/same.txt", "from b");
        testsupport::WriteFile(src + "/a/inner/deep.txt", "deep");
        testsupport::WriteFile(src + "/top.txt", "top");
        ASSERT_EQ(testsupport::Run("zip -q -r ../plain.zip top.txt a b && zip -q -r -P SECRET ../locked.zip top.txt a", src), 0);
        mio.OnProgress = [this](TOvantaMIO&, int percent) { progress.push_back(percent); };
        mio.OnFinishWork = [this](TOvantaMIO&) { ++finished; };
    }
    void TearDown() override { SetPasswordInputQuery(nullptr); }
    testsupport::TempDir dir;
    TOvantaMIO mio;
    std::vector<int> progress;
    int finished = 0;
};

TEST_F(MViewExtraction, TheWholeArchiveWithItsFoldersAndOneEnd) {
    ASSERT_TRUE(mio.ExtractFromCatalog(TOVArchiveCatalog::Open(dir / "plain.zip"), {}, true, dir / "out", true));
    EXPECT_TRUE(mio.Busy());
    mio.WaitForEnd();
    EXPECT_TRUE(mio.Succeeded());
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(testsupport::ListFiles(dir / "out"),
              (std::vector<std::string>{"a/inner/deep.txt", "a/same.txt", "b/same.txt", "top.txt"}));
}

TEST_F(MViewExtraction, ASelectionFlatEmptyAndStale) {
    TOvantaMView view;
    TOVBrowsing::Of(view);
    view.EnableMultiSelect = true;
    view.FillFromArchive(dir / "plain.zip", "", ovfAllFiles, "", true, ovdtNone, ovdtNone, ovdtFilename, true);
    view.Sort(ovsbFilename, true, true);
    view.SelectAll();
    TOvantaMIO& viewMio = view.MIO();
    int ends = 0;
    viewMio.OnFinishWork = [&](TOvantaMIO&) { ++ends; };
    ASSERT_TRUE(viewMio.ExtractArchiveEntries(true, dir / "flat", false));
    viewMio.WaitForEnd();
    EXPECT_TRUE(viewMio.Succeeded());
    // Flat: same names from different folders never overwrite each other; the user is told.
    EXPECT_EQ(testsupport::ListFiles(dir / "flat"),
              (std::vector<std::string>{"deep.txt", "same (2).txt", "same.txt", "top.txt"}));
    EXPECT_EQ(testsupport::ReadFile(dir / "flat/same.txt"), "from a");
    EXPECT_EQ(testsupport::ReadFile(dir / "flat/same (2).txt"), "from b");
    EXPECT_NE(viewMio.Notice().find("b/same.txt"), std::string::npos) << viewMio.Notice();

    // Only folder entries: nothing written, and a success.
    TOvantaMView folders;
    TOVBrowsing::Of(folders);
    folders.EnableMultiSelect = true;
    folders.FillFromArchive(dir / "plain.zip", "/", ovfAllFiles, "", true, ovdtNone, ovdtNone, ovdtFilename, true);
    folders.DeselectAll();
    for (int i = 0; i < folders.EntryCount(); ++i)
        if (folders.EntryKind(i) == 2) folders.SetSelectedIndex(i);
    ASSERT_EQ(folders.MultiSelectedCount(), 1);
    ASSERT_TRUE(folders.MIO().ExtractArchiveEntries(true, dir / "folders", false));
    folders.MIO().WaitForEnd();
    EXPECT_TRUE(folders.MIO().Succeeded());
    EXPECT_TRUE(testsupport::ListFiles(dir / "folders").empty());

    // Extract All where the view shows only a folder known from deeper paths (no item of its
    // own): the whole archive, through the catalogue the view was filled from.
    ASSERT_EQ(testsupport::Run("zip -q -D ../nodirs.zip a/inner/deep.txt", dir / "src"), 0);
    TOvantaMView bare;
    TOVBrowsing::Of(bare);
    bare.FillFromArchive(dir / "nodirs.zip", "/", ovfAllFiles, "", true, ovdtNone, ovdtNone, ovdtFilename, true);
    ASSERT_EQ(bare.EntryCount(), 1);
    ASSERT_FALSE(bare.EntryArchiveItem(0).IsItem());
    ASSERT_TRUE(bare.MIO().ExtractArchiveEntries(false, dir / "whole", true));
    bare.MIO().WaitForEnd();
    EXPECT_TRUE(bare.MIO().Succeeded()) << bare.MIO().LastError();
    EXPECT_EQ(testsupport::ListFiles(dir / "whole"), (std::vector<std::string>{"a/inner/deep.txt"}));

    // Nothing selected: no extraction, and still one end with 100 %.
    view.DeselectAll();
    EXPECT_FALSE(viewMio.ExtractArchiveEntries(true, dir / "none", false));
    EXPECT_EQ(ends, 2);
    EXPECT_FALSE(viewMio.Succeeded());
    // An item that is not there: a failure with its reason.
    EXPECT_TRUE(mio.ExtractFromCatalog(TOVArchiveCatalog::Open(dir / "plain.zip"), {9999}, false, dir / "stale", false));
    mio.WaitForEnd();
    EXPECT_FALSE(mio.Succeeded());
    EXPECT_NE(mio.LastError(), "");
    EXPECT_EQ(finished, 1);
}

TEST_F(MViewExtraction, TakenNamesAreAskedAboutOnTheGuiThreadAndTheAnswersKept) {
    using ov::TNameTakenAnswer;
    struct Case {
        const char* name;
        std::vector<ov::TNameTakenReply> replies;  // in the order asked
        size_t asked;
        bool succeeded;
        const char* top;                   // top.txt afterwards
        const char* same;                  // a/same.txt afterwards
        std::vector<std::string> files;    // what the destination holds
    };
    const std::vector<std::string> plainFiles{"a/inner/deep.txt", "a/same.txt", "b/same.txt", "top.txt"};
    const std::vector<Case> cases = {
        {"replace each", {{TNameTakenAnswer::Replace, false}, {TNameTakenAnswer::Replace, false}}, 2, true, "top", "from a",
         plainFiles},
        {"replace all", {{TNameTakenAnswer::Replace, true}}, 1, true, "top", "from a", plainFiles},
        {"keep both", {{TNameTakenAnswer::KeepBoth, true}}, 1, true, "mine", "mine too",
         {"a/inner/deep.txt", "a/same (2).txt", "a/same.txt", "b/same.txt", "top (2).txt", "top.txt"}},
        {"skip one, replace one", {{TNameTakenAnswer::Skip, false}, {TNameTakenAnswer::Replace, false}}, 2, true, "mine",
         "from a", plainFiles},
        {"cancel", {{TNameTakenAnswer::Cancel, false}}, 1, false, "mine", "mine too", {"a/same.txt", "top.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / (std::string("taken-") + c.name);
        testsupport::WriteFile(out + "/top.txt", "mine");
        testsupport::WriteFile(out + "/a/same.txt", "mine too");
        std::vector<std::string> asked;
        ov::SetMessageHooks({{}, {}, [&](const QString& name) {
                                 asked.push_back(name.toStdString());
                                 return asked.size() <= c.replies.size() ? c.replies[asked.size() - 1] : ov::TNameTakenReply{};
                             }});
        ASSERT_TRUE(mio.ExtractFromCatalog(TOVArchiveCatalog::Open(dir / "plain.zip"), {}, true, out, true));
        mio.WaitForEnd();
        ov::SetMessageHooks({});
        EXPECT_EQ(mio.Succeeded(), c.succeeded) << mio.LastError();
        EXPECT_EQ(mio.LastError(), "");  // a decline is no failure to report
        ASSERT_EQ(asked.size(), c.asked);
        EXPECT_EQ(asked[0], "top.txt");  // in archive order
        EXPECT_EQ(testsupport::ReadFile(out + "/top.txt"), c.top);
        EXPECT_EQ(testsupport::ReadFile(out + "/a/same.txt"), c.same);
        EXPECT_EQ(testsupport::ListFiles(out), c.files);
        EXPECT_EQ(mio.Notice(), "");  // the user chose what became of each name
    }
    EXPECT_EQ(finished, int(cases.size()));
}

TEST_F(MViewExtraction, ASelectionOfMoreThanOneHundredThousandAndOneEntriesIsExtractedWhole) {
    // 100,001 folders, then one file at the end of the selection: a capped index list loses it.
    testsupport::ZipBuilder zip;
    char name[16];
    for (int i = 0; i < 100001; ++i) {
        std::snprintf(name, sizeof name, "d%06d/", i);
        zip.AddStored(name, "");
    }
    zip.AddStored("zz.txt", "last");
    zip.Save(dir / "wide.zip");
    TOvantaMView view;
    TOVBrowsing::Of(view);
    view.EnableMultiSelect = true;
    view.FillFromArchive(dir / "wide.zip", "/", ovfAllFiles, "", true, ovdtNone, ovdtNone, ovdtFilename, true);
    view.Sort(ovsbFilename, true, true);
    view.SelectAll();
    ASSERT_EQ(view.MultiSelectedCount(), 100002);
    ASSERT_TRUE(view.MIO().ExtractArchiveEntries(true, dir / "out", false));
    view.MIO().WaitForEnd();
    EXPECT_TRUE(view.MIO().Succeeded()) << view.MIO().LastError();
    EXPECT_EQ(testsupport::ListFiles(dir / "out"), std::vector<std::string>{"zz.txt"});
}

TEST_F(MViewExtraction, PasswordsAreAskedOnTheGuiThreadThenTheExtractionRunsAgain) {
    int asked = 0;
    std::vector<std::string> answers, labels;
    SetPasswordInputQuery([&](const std::string&, const std::string& label, std::string& text) {
        ++asked;
        labels.push_back(label);
        if (answers.empty()) return false;
        text = answers.front();
        answers.erase(answers.begin());
        return true;
    });
    ASSERT_TRUE(mio.ExtractFromCatalog(TOVArchiveCatalog::Open(dir / "locked.zip"), {}, true, dir / "declined", true));
    mio.WaitForEnd();
    EXPECT_FALSE(mio.Succeeded());
    EXPECT_EQ(asked, 1);
    EXPECT_NE(mio.LastError(), "");
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(testsupport::ListFiles(dir / "declined").empty());  // nothing half written

    // An extraction is the user's command: the earlier Cancel does not hold for it. A wrong
    // password is asked for again, and the question says it was wrong.
    answers = {"WRONG", "SECRET"};
    ASSERT_TRUE(mio.ExtractFromCatalog(TOVArchiveCatalog::Open(dir / "locked.zip"), {}, true, dir / "given", true));
    mio.WaitForEnd();
    EXPECT_TRUE(mio.Succeeded()) << mio.LastError();
    ASSERT_EQ(asked, 3);
    EXPECT_EQ(labels[1].find("Wrong password"), std::string::npos) << labels[1];
    EXPECT_NE(labels[2].find("Wrong password"), std::string::npos) << labels[2];
    EXPECT_EQ(testsupport::ReadFile(dir / "given/top.txt"), "top");
    EXPECT_EQ(finished, 2);
}

// The thumbnails' question for the archive is open when the extraction finds it needs the
// password: the extraction waits for that answer and runs again with it, asking nothing more.
TEST_F(MViewExtraction, AnExtractionWaitsForThePasswordQuestionAlreadyOpen) {
    const std::string archive = dir / "locked.zip";
    int asked = 0;
    bool endedMeanwhile = false;
    SetPasswordInputQuery([&](const std::string&, const std::string&, std::string& text) {
        ++asked;
        // While the question is up, the user starts an extraction, which ends wanting the password.
        EXPECT_TRUE(mio.ExtractFromCatalog(TOVArchiveCatalog::Open(archive), {}, true, dir / "out", true));
        while (TOVPasswordBroker::Instance().Waiting(archive) == 0 && mio.Busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        endedMeanwhile = !mio.Busy();
        text = "SECRET";
        return true;
    });
    TOVPasswordBroker::Instance().AskWhenFree(archive, TOVErrorKind::PasswordRequired, TOVPasswordAsk::Automatic,
                                              [](bool, const std::string&) {});
    mio.WaitForEnd();
    EXPECT_FALSE(endedMeanwhile);  // it did not take the open question for a refusal
    EXPECT_TRUE(mio.Succeeded()) << mio.LastError();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(testsupport::ReadFile(dir / "out/top.txt"), "top");
    EXPECT_EQ(finished, 1);
}

TEST_F(MViewExtraction, CancellingStopsThePlugInAndOneEntryGoesWhereItSays) {
    std::string big(8 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 97) big[i] = char('a' + i % 26);
    testsupport::WriteFile(dir / "src/big.bin", big);
    ASSERT_EQ(testsupport::Run("zip -q ../big.zip big.bin top.txt", dir / "src"), 0);
    // Cancel comes while the plug-in is half way through the big item: the worker's fourth
    // progress report takes it, whatever the speed of the machine.
    int reports = 0;
    mio.OnWorkerProgress = [&] {
        if (++reports == 4) mio.SetAbortRequested(true);
    };
    ASSERT_TRUE(mio.ExtractFromCatalog(TOVArchiveCatalog::Open(dir / "big.zip"), {}, true, dir / "cancelled", false));
    mio.WaitForEnd();
    mio.OnWorkerProgress = nullptr;
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(mio.Succeeded());
    EXPECT_EQ(mio.LastErrorKind(), TOVErrorKind::Cancelled);
    EXPECT_TRUE(mio.AbortRequested());
    for (const std::string& name : testsupport::ListFiles(dir / "cancelled"))
        EXPECT_TRUE(name.find(".part-") == std::string::npos && name != "big.bin") << name;

    ASSERT_TRUE(mio.ExtractArchiveEntry(Item(dir / "plain.zip", "a/inner/deep.txt"), dir / "open", false));
    EXPECT_EQ(mio.WrittenPath(), dir / "open/deep.txt");
    mio.OnProgress = nullptr;
    mio.WaitForEnd();
    EXPECT_TRUE(mio.Succeeded());
    EXPECT_EQ(testsupport::ReadFile(mio.WrittenPath()), "deep");
}

}  // namespace
