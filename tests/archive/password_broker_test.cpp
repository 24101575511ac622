// The password broker: one prompt per archive however many ask, a decline that holds for
// automatic loads until the archive is opened again, explicit commands that always ask, and a
// prompt that says when the last password was wrong.
#include "archive/password_broker.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/global_settings.h"

namespace {

// The broker is one process-wide instance, so each test starts and ends with its declines
// forgotten and its prompt stub removed.
class PasswordBroker : public ::testing::Test {
protected:
    void SetUp() override {
        broker.ForgetDeclines();
        // The stub records each label and runs whilePromptOpen at most once; the exchange empties
        // it so that a nested ask cannot run it again. With no answer left it returns false, as
        // when the prompt is dismissed. Otherwise it hands out the next answer in order.
        SetPasswordInputQuery([this](const std::string&, const std::string& label, std::string& text) {
            labels.push_back(label);
            if (whilePromptOpen) std::exchange(whilePromptOpen, nullptr)();
            if (answers.empty()) return false;
            text = answers.front();
            answers.erase(answers.begin());
            return true;
        });
    }
    void TearDown() override {
        SetPasswordInputQuery(nullptr);
        broker.ForgetDeclines();
    }
    // Every ask made through this helper is for "a.zip", so declines and wrong-password state
    // build up on that one archive.
    bool Ask(TOVErrorKind why, TOVPasswordAsk how, std::string* given = nullptr) {
        std::string password;
        const bool answered = broker.Ask("a.zip", why, how, password);
        if (given) *given = password;
        return answered;
    }

    TOVPasswordBroker& broker = TOVPasswordBroker::Instance();
    std::vector<std::string> labels;
    std::vector<std::string> answers;
    // The action runs inside the stub, which stands for things that ask while the first prompt is
    // still on screen.
    std::function<void()> whilePromptOpen;
};

}  // namespace

TEST_F(PasswordBroker, ASecondAskerJoinsTheOpenPrompt) {
    int joined = 0;
    std::string joinedWith;
    // Run while the prompt is open. AskWhenFree queues a callback instead of opening a second box,
    // and an explicit Ask fails at once. After the first answer, the one label and the single call
    // with "first" show that both were served by one prompt.
    whilePromptOpen = [&] {
        // The preview fails beside the thumbnails while their prompt is open: no second box.
        broker.AskWhenFree("a.zip", TOVErrorKind::PasswordRequired, TOVPasswordAsk::Automatic,
                           [&](bool given, const std::string& password) { joined += given, joinedWith = password; });
        EXPECT_TRUE(broker.PromptOpen("a.zip"));
        std::string password;
        EXPECT_FALSE(broker.Ask("a.zip", TOVErrorKind::PasswordRequired, TOVPasswordAsk::Explicit, password));
    };
    answers = {"first"};
    std::string given;
    EXPECT_TRUE(Ask(TOVErrorKind::PasswordRequired, TOVPasswordAsk::Automatic, &given));
    EXPECT_EQ(given, "first");
    EXPECT_EQ(labels.size(), 1u);
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(joinedWith, "first");
    EXPECT_FALSE(broker.PromptOpen("a.zip"));
}

TEST_F(PasswordBroker, ADeclineHoldsForAutomaticAsksUntilTheArchiveIsOpenedAgain) {
    struct TCase {
        TOVPasswordAsk how;
        bool reopened;
        bool prompts;
    };
    // Each case is one decline followed by one ask. An automatic ask stays silent, an explicit one
    // prompts, and an automatic ask after Reopened prompts again. A prompt shows as a second
    // label.
    for (const TCase& c : {TCase{TOVPasswordAsk::Automatic, false, false}, TCase{TOVPasswordAsk::Explicit, false, true},
                           TCase{TOVPasswordAsk::Automatic, true, true}}) {
        broker.ForgetDeclines();
        labels.clear();
        // The answers are empty here, so the stub declines.
        EXPECT_FALSE(Ask(TOVErrorKind::PasswordRequired, TOVPasswordAsk::Automatic));  // declined
        EXPECT_TRUE(broker.Declined("a.zip"));
        if (c.reopened) broker.Reopened("a.zip");
        answers = {"later"};
        EXPECT_EQ(Ask(TOVErrorKind::PasswordRequired, c.how), c.prompts);
        EXPECT_EQ(labels.size(), c.prompts ? 2u : 1u);
        answers.clear();
    }
    // Other archives are not held by this one's decline.
    std::string password;
    answers = {"x"};
    // b.zip has no decline of its own, so an automatic ask still prompts.
    EXPECT_TRUE(broker.Ask("b.zip", TOVErrorKind::PasswordRequired, TOVPasswordAsk::Automatic, password));
}

TEST_F(PasswordBroker, APromptAfterAWrongPasswordSaysSoAndAWorkerNeverAsks) {
    answers = {"one", "two"};
    EXPECT_TRUE(Ask(TOVErrorKind::PasswordRequired, TOVPasswordAsk::Automatic));
    EXPECT_TRUE(Ask(TOVErrorKind::WrongPassword, TOVPasswordAsk::Automatic));
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].find("Wrong password"), std::string::npos) << labels[0];
    EXPECT_NE(labels[1].find("Wrong password"), std::string::npos) << labels[1];
    // After Esc the next prompt (F5's) starts afresh: the password that was wrong is no news.
    EXPECT_FALSE(Ask(TOVErrorKind::WrongPassword, TOVPasswordAsk::Explicit));
    // Reopened clears that state along with the decline, so labels[3] has no "Wrong password".
    broker.Reopened("a.zip");
    answers = {"three"};
    EXPECT_TRUE(Ask(TOVErrorKind::WrongPassword, TOVPasswordAsk::Explicit));
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_NE(labels[2].find("Wrong password"), std::string::npos) << labels[2];
    EXPECT_EQ(labels[3].find("Wrong password"), std::string::npos) << labels[3];
    // Trimmed back to two so that the check below counts only prompts the worker thread causes.
    labels.resize(2);
    bool asked = true;
    // Called from a thread other than the test's own, even an explicit ask returns false without
    // reaching the prompt.
    std::thread worker([&] { asked = Ask(TOVErrorKind::PasswordRequired, TOVPasswordAsk::Explicit); });
    worker.join();
    EXPECT_FALSE(asked);
    EXPECT_EQ(labels.size(), 2u);
}
