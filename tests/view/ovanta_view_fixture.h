#pragma once
// The picture view's test fixture: a view shown at a fixed size, the event loop run until a
// condition holds, its notifications recorded, and a locked archive whose password is answered.
#include "view/ovanta_view.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWheelEvent>
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include "../codecs/gif_test_files.h"
#include "../codecs/jpeg_test_files.h"
#include "archive/archive_catalog.h"
#include "archive/archive_entry_provider.h"
#include "archive/seven_zip_library.h"
#include "codecs/builtin_codecs.h"
#include "archive/seven_zip_reader.h"
#include "codecs/jpeg_reader.h"
#include "core/global_settings.h"
#include "image/file_types.h"
#include "image/progress_rec.h"
#include "support/archive_loading.h"
#include "support/test_support.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/password_retry.h"

inline TBytes Jpeg(int width, int height) {
    TJpegRecipe recipe;
    recipe.Width = width, recipe.Height = height;
    return MakeJpeg(recipe);
}

class OvantaView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    void SetUp() override {
        view = std::make_unique<TOvantaView>();
        view->resize(363, 653);
        view->show();
        view->SetAutoShrink(true);
    }
    // Runs the event loop until the condition holds (or 10 s pass).
    static void Until(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    void Record() {
        view->OnIONotify = [this](TOvantaIO&, TOVIOWorkType kind) { events.push_back("notify " + std::to_string(kind)); };
        view->OnImageLoaded = [this](TOvantaIO&) { events.push_back("loaded"); };
        view->OnProgress = [this](TOvantaView&, int percent) {
            if (percent == 100) events.push_back("progress 100");
        };
        view->OnFinishWork = [this](TOvantaIO&) {
            events.push_back("finish");
            ++finished;
        };
    }
    // a.jpg (320 x 240) in the zip, locked with SECRET; loads asynchronous and recorded; a password
    // question that answers SECRET and counts itself in prompts.
    void LockedArchiveLoads(const std::string& zip) {
        testsupport::WriteBytes(dir / "a.jpg", Jpeg(320, 240));
        ASSERT_EQ(testsupport::Run("7z a -tzip -pSECRET " + zip + " a.jpg", dir.Path()), 0);
        SetLastGoodPassword("");
        SetPasswordInputQuery([this](const std::string&, const std::string&, std::string& text) {
            ++prompts;
            text = "SECRET";
            return true;
        });
        view->SetAsyncLoading(true);
        Record();
    }
    void TearDown() override { SetPasswordInputQuery(nullptr); }
    testsupport::TempDir dir;
    std::unique_ptr<TOvantaView> view;
    std::vector<std::string> events;
    int finished = 0;
    int prompts = 0;
};
