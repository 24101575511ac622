// Encrypted archives: asking, not asking, wrong then right passwords, the last good password.
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "archive_test_fixture.h"
#include "platform/exceptions.h"
#include "core/global_settings.h"
#include "core/stream.h"

using namespace archivetest;

namespace {

// Answers password prompts from a list and counts them; no window is ever shown.
class PasswordTest : public ArchiveTest {
protected:
    // Checks how the reader handles encrypted zip and 7z archives: errors without a password,
    // prompting through the global password query, retries after a wrong answer, and reuse of the
    // last good password across readers. SetUp clears the last good password and installs a query
    // that records each caption and pops answers off a list, returning false once the list is
    // empty. It also builds four archives that differ in cipher and in whether their names are
    // encrypted. TearDown removes the query again. ExtractTop and ErrorOf extract top.txt to
    // memory and give back its text or the raised message.
    void SetUp() override {
        ArchiveTest::SetUp();
        SetLastGoodPassword("");
        SetPasswordInputQuery([this](const std::string& caption, const std::string&, std::string& text) {
            captions.push_back(caption);
            if (answers.empty()) return false;
            text = answers.front();
            answers.erase(answers.begin());
            return true;
        });
        MakeArchive("7z a -tzip -pSECRET -mem=ZipCrypto ../crypto.zip top.txt sub && "
                    "7z a -tzip -pSECRET -mem=AES256 ../aes.zip top.txt sub && "
                    "7z a -pSECRET ../plain-header.7z top.txt sub && "
                    "7z a -pSECRET -mhe=on ../hidden-header.7z top.txt sub");
    }
    void TearDown() override { SetPasswordInputQuery(nullptr); }

    std::string ExtractTop(I7zArchiveReader& reader) {
        TOVMemoryStream out;
        // ExtractToStream raises on failure, and ErrorOf turns that into its message.
        reader.ExtractToStream(reader.IndexOfPath("top.txt"), out, false);
        return std::string(out.Bytes().begin(), out.Bytes().end());
    }
    std::string ErrorOf(I7zArchiveReader& reader) {
        try {
            ExtractTop(reader);
        } catch (const EOV7zException& error) {
            return error.what();
        }
        return "no error";
    }

    std::vector<std::string> answers;
    std::vector<std::string> captions;
};

// Archives whose names can be read without a password; hidden-header.7z is left out because it
// cannot be opened without one.
const char* const kEncrypted[] = {"crypto.zip", "aes.zip", "plain-header.7z"};

}  // namespace

TEST_F(PasswordTest, WithoutPromptingNothingIsAskedAndTheErrorSaysWhy) {
    for (const char* file : kEncrypted) {
        SCOPED_TRACE(file);
        I7zArchiveReaderPtr reader = Open(work / file);
        EXPECT_TRUE(reader->AnyItemEncrypted());
        EXPECT_TRUE(reader->ItemIsEncrypted(reader->IndexOfPath("top.txt")));
        // Without any password the message is fixed text that is compared exactly.
        EXPECT_EQ(ErrorOf(*reader), "Password is required");
        reader->AssignPassword("WRONG");
        EXPECT_EQ(ErrorOf(*reader), "Wrong password");
        TOVMemoryStream out;
        // With a wrong password assigned and prompting off, the Asking form returns false and asks
        // nothing.
        EXPECT_FALSE(reader->ExtractToStreamAsking(reader->IndexOfPath("top.txt"), out, false));
        reader->AssignPassword("SECRET");
        EXPECT_EQ(ExtractTop(*reader), kTopText);
    }
    try {
        Open(work / "hidden-header.7z");
        FAIL() << "opened without its password";
    } catch (const EOV7zException& error) {
        EXPECT_STREQ(error.what(), "Password is required");
    }
    EXPECT_EQ(ExtractTop(*Open(work / "hidden-header.7z", "SECRET")), kTopText);
    // Every call here had prompting off, so the query was never used.
    EXPECT_TRUE(captions.empty());
}

TEST_F(PasswordTest, WrongThenRightPasswordAtThePrompt) {
    for (const char* file : kEncrypted) {
        SCOPED_TRACE(file);
        SetLastGoodPassword("");
        captions.clear();
        // The first answer fails and the second succeeds, so the query is asked twice.
        answers = {"WRONG", "SECRET"};
        I7zArchiveReaderPtr reader = Open(work / file);
        TOVMemoryStream out;
        EXPECT_TRUE(reader->ExtractToStreamAsking(reader->IndexOfPath("top.txt"), out, true));
        EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), kTopText);
        // The caption names the archive file in quotes.
        const std::string caption = "Specify Password for \"" + std::string(file) + "\"";
        EXPECT_EQ(captions, (std::vector<std::string>{caption, caption}));
        // The accepted answer is kept as the last good password.
        EXPECT_EQ(LastGoodPassword(), "SECRET");
    }
}

TEST_F(PasswordTest, TheLastGoodPasswordServesTheNextArchiveWithoutAsking) {
    answers = {"SECRET"};
    TOVMemoryStream first;
    I7zArchiveReaderPtr zip = Open(work / "aes.zip");
    EXPECT_TRUE(zip->ExtractToStreamAsking(zip->IndexOfPath("top.txt"), first, true));
    EXPECT_EQ(captions.size(), 1u);
    I7zArchiveReaderPtr sevenZip = Open(work / "plain-header.7z");
    // The 7z with the same password extracts with the kept last good password, so the caption
    // count stays at 1.
    EXPECT_TRUE(sevenZip->ExtractToFolderAsking({}, -1, work / "out", true, true));
    EXPECT_EQ(testsupport::ReadFile(work / "out/sub/inner.txt"), kInnerText);
    EXPECT_EQ(captions.size(), 1u);
}

TEST_F(PasswordTest, OpeningWithPromptAsksBeforeTheFirstItemIsRead) {
    answers = {"SECRET"};
    // The third argument asks while opening, even though crypto.zip's names are readable.
    I7zArchiveReaderPtr reader = Open(work / "crypto.zip", "", true);
    EXPECT_EQ(captions.size(), 1u);
    EXPECT_EQ(reader->Password(), "SECRET");
    EXPECT_EQ(ExtractTop(*reader), kTopText);
    EXPECT_EQ(captions.size(), 1u);

    // An archive whose names are encrypted asks while it opens (the last good password would
    // have opened it without asking).
    SetLastGoodPassword("");
    answers = {"WRONG", "SECRET"};
    I7zArchiveReaderPtr hidden = Open(work / "hidden-header.7z", "", true);
    // Three captions in all: the one from crypto.zip, then one for WRONG and one for SECRET while
    // opening hidden-header.7z.
    EXPECT_EQ(captions.size(), 3u);
    EXPECT_EQ(hidden->ItemCount(), 5);
    EXPECT_EQ(ExtractTop(*hidden), kTopText);
}

TEST_F(PasswordTest, AnEmptyAnswerOrACancelEndsTheRetries) {
    // An empty answer and a cancelled query each end the retries after a single prompt.
    for (std::vector<std::string> given : {std::vector<std::string>{""}, std::vector<std::string>{}}) {
        answers = given;
        captions.clear();
        I7zArchiveReaderPtr reader = Open(work / "aes.zip");
        TOVMemoryStream out;
        EXPECT_FALSE(reader->ExtractToStreamAsking(reader->IndexOfPath("top.txt"), out, true));
        EXPECT_EQ(captions.size(), 1u);
    }
}

TEST_F(PasswordTest, TheReadersOwnHandlerSuppliesThePassword) {
    I7zArchiveReaderPtr reader = Open(work / "plain-header.7z");
    int asked = 0;
    // The reader's own handler sets the password and returns 0; it is used instead of the global
    // query, which is never called.
    reader->SetPasswordHandler(nullptr, [&](void*, I7zArchiveReader&, std::string& password) -> int32_t {
        ++asked;
        password = "SECRET";
        return 0;
    });
    EXPECT_EQ(ExtractTop(*reader), kTopText);
    EXPECT_EQ(reader->Password(), "SECRET");
    EXPECT_EQ(ExtractTop(*reader), kTopText);
    EXPECT_EQ(asked, 1);  // kept for the next extraction
    EXPECT_TRUE(captions.empty());
}

TEST_F(PasswordTest, AnArchiveFoundByItsSignatureKeepsItsHandlerForThePasswordRetries) {
    // A 7z with encrypted names under a name whose handler refuses it.
    MakeArchive("cp ../hidden-header.7z ../comic.cb7 && cp ../hidden-header.7z ../misnamed.zip");
    for (const char* file : {"comic.cb7", "misnamed.zip"}) {
        SCOPED_TRACE(file);
        SetLastGoodPassword("");
        captions.clear();
        answers = {"WRONG", "SECRET"};
        I7zArchiveReaderPtr reader = Open(work / file, "", true);
        // Two prompts, WRONG then SECRET, show that the retry opened again with the 7z handler the
        // signature chose, not the one from the name.
        EXPECT_EQ(captions.size(), 2u);
        EXPECT_EQ(reader->FormatId(), CLSID_CFormat7z);
        EXPECT_EQ(ExtractTop(*reader), kTopText);
        // The same file also opens directly when given its password.
        EXPECT_EQ(ExtractTop(*Open(work / file, "SECRET")), kTopText);
    }
}

TEST_F(PasswordTest, AWrongPasswordLeavesNothingBehindInTheStream) {
    // A stored 7z decrypts with a wrong key into garbage that it writes before the checksum
    // fails: the retry must not append the right bytes to it.
    MakeArchive("7z a -m0=Copy -pSECRET ../stored.7z top.txt");
    answers = {"SECRET"};
    // The wrong last good password is tried first without a prompt and fails; SECRET then comes
    // from the one answer.
    SetLastGoodPassword("WRONG");
    I7zArchiveReaderPtr reader = Open(work / "stored.7z");
    TOVMemoryStream out;
    EXPECT_TRUE(reader->ExtractToStreamAsking(reader->IndexOfPath("top.txt"), out, true));
    // The stream holds the text alone, with none of the bytes from the failed attempt before it.
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), kTopText);
}
