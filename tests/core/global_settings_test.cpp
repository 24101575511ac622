/*
 * Tests the settings object. Every instance after the first forwards its values to the first one,
 * and when that one is destroyed the values survive and a later instance becomes the first. Also
 * covered: the wrap-around of the shortcut table, the fixed order in which plug-ins load, the size
 * cap and whole-line appends of the log under threads, and the chain of handlers and prompt used
 * to ask for an archive password. These tests share the one process-wide instance, so values set
 * by one test can still be there in the next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/global_settings.h"

TEST(GlobalSettings, LaterInstancesForwardToTheFirst) {
    TOVGlobalSettings& main = GlobalSettings();
    TOVGlobalSettings other;
    EXPECT_TRUE(main.IsMain());
    EXPECT_FALSE(other.IsMain());
    // Both values are set through the second instance but read back through the main one below,
    // which shows that the setters reach the shared state.
    other.SetAutoScale(ovdsDisabledInternalEx);
    other.SetLoadedPlugIns(0x04);
    EXPECT_EQ(main.AutoScale(), ovdsDisabledInternalEx);
    EXPECT_EQ(main.LoadedPlugIns(), 0x04);
    EXPECT_EQ(&other.FileFormats(), &main.FileFormats());
    EXPECT_EQ(main.SystemVersion(), 12);
    EXPECT_TRUE(main.IsVistaOrLater());
}

// The value is stored in state that outlives the instance that set it. If no main instance existed
// yet, the second instance takes over as main once the first is destroyed; otherwise both forward
// to the existing main instance.
TEST(GlobalSettings, ValuesSurviveTheMainInstance) {
    // Run alone (as ctest does), the first instance here is the main one.
    auto first = std::make_unique<TOVGlobalSettings>();
    TOVGlobalSettings second;
    first->SetAutoScale(ovdsDisabled);
    const bool firstWasMain = first->IsMain();
    first.reset();
    EXPECT_EQ(second.AutoScale(), ovdsDisabled);
    if (firstWasMain) {
        EXPECT_TRUE(second.IsMain());
    }
    EXPECT_EQ(GlobalSettings().AutoScale(), ovdsDisabled);
}

TEST(GlobalSettings, ShortcutDefaultsAndIndexWrap) {
    TOVGlobalSettings& settings = GlobalSettings();
    EXPECT_EQ(settings.Shortcut(16), 32781);  // Alt+Enter
    EXPECT_EQ(settings.Shortcut(17), 46);
    EXPECT_EQ(settings.Shortcut(29), 113);
    EXPECT_EQ(settings.Shortcut(30), 116);
    EXPECT_EQ(settings.Shortcut(32), 8313);
    // Indices wrap in steps of 128: 30 + 128 = 158 reads slot 30, and below 1 + 256 = 257 writes
    // slot 1.
    EXPECT_EQ(settings.Shortcut(30 + 128), 116);
    settings.SetShortcut(1 + 256, 77);
    EXPECT_EQ(settings.Shortcut(1), 77);
}

TEST(GlobalSettings, LoadPlugInsZeroMeansAllInFixedOrder) {
    TOVGlobalSettings& settings = GlobalSettings();
    std::vector<int> order;
    for (uint8_t bit : {0x01, 0x02, 0x04, 0x08, 0x20, 0x40})
        settings.SetPlugInLoader(bit, [&order, bit](const std::string& folder) {
            EXPECT_EQ(folder, "/opt/lib");
            order.push_back(bit);
            return bit != 0x04;  // the language plug-in fails to load
        });
    // Resets the mask that the first test set to 0x04 through the second instance. Logging is
    // turned on so the load error can be found in the log afterwards.
    settings.SetLoadedPlugIns(0);
    settings.SetLogEnabled(true);
    const uint8_t loaded = settings.LoadPlugIns("/opt/lib", 0);
    // A mask of 0 loads every plug-in, and 0x02 goes before 0x01. The returned mask leaves out the
    // failed 0x04: 0x01|0x02|0x08|0x20|0x40 = 0x6B.
    EXPECT_EQ(order, (std::vector<int>{0x02, 0x01, 0x04, 0x08, 0x20, 0x40}));
    EXPECT_EQ(loaded, 0x01 | 0x02 | 0x08 | 0x20 | 0x40);
    // The ImageMagick bridge does not exist here: its failure is logged, not raised.
    EXPECT_NE(settings.LogText().find("ImageMagick Load Error: "), std::string::npos);
}

TEST(GlobalSettings, LogIsOffByDefaultAndCappedNearTenThousand) {
    TOVGlobalSettings& settings = GlobalSettings();
    settings.SetLogEnabled(false);
    settings.ClearLog();
    settings.AppendToLog("ignored");
    EXPECT_EQ(settings.LogText(), "");
    settings.SetLogEnabled(true);
    // The check is made before appending. At exactly 10000 characters the log is not yet over the
    // limit, so "crosses" plus its two-character line end is accepted (10009). Once the log is
    // past the limit, "dropped" is refused.
    settings.AppendToLog(std::string(9998, 'a'));  // 10000 characters with the line end
    EXPECT_EQ(settings.LogText().size(), 10000u);
    settings.AppendToLog("crosses");  // still accepted: the log was not over the limit
    EXPECT_EQ(settings.LogText().size(), 10009u);
    settings.AppendToLog("dropped");
    EXPECT_EQ(settings.LogText().size(), 10009u);
}

TEST(GlobalSettings, LogKeepsWholeLinesUnderConcurrentAppends) {
    TOVGlobalSettings& settings = GlobalSettings();
    settings.ClearLog();
    settings.SetLogEnabled(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&settings] {
            for (int i = 0; i < 100; ++i) settings.AppendToLog("0123456789");
        });
    for (auto& thread : threads) thread.join();
    const std::string log = settings.LogText();
    // Four threads each append 100 lines of 10 digits plus "\r\n", which gives 400 × 12
    // characters. Every 12-character slice must be a whole line, so appends from different threads
    // never interleave inside a line.
    EXPECT_EQ(log.size(), 400u * 12u);
    for (size_t at = 0; at < log.size(); at += 12) EXPECT_EQ(log.substr(at, 12), "0123456789\r\n");
}

TEST(GlobalSettings, PasswordRequestAsksHandlersInCreationOrderThenThePrompt) {
    TOVGlobalSettings& main = GlobalSettings();
    TOVGlobalSettings second;
    std::vector<std::string> asked;
    // The handler lambdas capture test locals by reference. They are cleared at the end because
    // the main instance outlives this test.
    main.OnPassword = [&](void*, const std::string& file, int type, std::string&, bool& handled) {
        asked.push_back("main:" + file + ":" + std::to_string(type));
        handled = false;
    };
    second.OnPassword = [&](void*, const std::string&, int, std::string& password, bool& handled) {
        asked.push_back("second");
        password = "s3cret";
        handled = true;
    };
    std::string password;
    // Handlers run in instance creation order. The main instance's handler declines, so the
    // request goes on to the second instance's handler, whose password is returned.
    EXPECT_TRUE(main.RequestArchivePassword(nullptr, "a.zip", 8292, password));
    EXPECT_EQ(password, "s3cret");
    EXPECT_EQ(asked, (std::vector<std::string>{"main:a.zip:8292", "second"}));

    // Other kinds are not served at all.
    asked.clear();
    // A request for type 1 returns false without calling any handler.
    EXPECT_FALSE(main.RequestArchivePassword(nullptr, "a.jpg", 1, password));
    EXPECT_TRUE(asked.empty());

    // Nobody handles it: the input box, with its exact caption and label.
    second.OnPassword = nullptr;
    std::string caption, label;
    SetPasswordInputQuery([&](const std::string& c, const std::string& l, std::string& text) {
        caption = c;
        label = l;
        text = "typed";
        return true;
    });
    // No handler sets handled, so the prompt installed above runs and supplies the password.
    EXPECT_TRUE(main.RequestArchivePassword(nullptr, "a.zip", 8292, password));
    EXPECT_EQ(password, "typed");
    EXPECT_EQ(caption, "Specify Password for \"a.zip\"");  // the archive by its name, whatever its kind
    EXPECT_EQ(label, "Specify Password: ");
    EXPECT_TRUE(main.RequestArchivePassword(nullptr, "/some/where/a.pdf", 18, password));
    EXPECT_EQ(caption, "Specify Password for \"a.pdf\"");
    // With an empty name the caption names the kind instead: type 8292 gives "ZIP File".
    EXPECT_TRUE(main.RequestArchivePassword(nullptr, "", 8292, password));  // no name: the kind
    EXPECT_EQ(caption, "Specify Password for ZIP File");

    main.SetAutoPromptForPassword(false);
    // With the prompt turned off and no handler answering, the request fails and the password is
    // left empty.
    EXPECT_FALSE(main.RequestArchivePassword(nullptr, "a.zip", 8292, password));
    EXPECT_EQ(password, "");
    SetPasswordInputQuery(nullptr);
    main.OnPassword = nullptr;
}
