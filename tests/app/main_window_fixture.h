#pragma once
// The main window's test fixture: an isolated start-up with a zip and a tar of the same files
// (top.txt, pics/p.png, pics/inner/deep.txt), the messages the window shows recorded.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTest>
#include <QImage>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <thread>
#include "app/isolated_startup.h"
#include "app/main_form.h"
#include "app/window_entries.h"
#include "core/global_settings.h"
#include "shell/ovanta_mio.h"
#include "platform/message_box.h"

class MainWindow : public IsolatedStartUp {
protected:
    void SetUp() override {
        IsolatedStartUp::SetUp();
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        std::filesystem::create_directories(dir / "src/pics/inner");
        testsupport::WriteFile(dir / "src/top.txt", std::string(1023, 't'));
        testsupport::WriteFile(dir / "src/pics/inner/deep.txt", "d");
        QImage picture(16, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(QString::fromStdString(dir / "src/pics/p.png"));
        ASSERT_EQ(testsupport::Run("zip -q -r ../arc.zip top.txt pics && tar cf ../arc.tar top.txt pics", dir / "src"), 0);
        ov::SetMessageHooks({[this](const QString& text) { shown.push_back(text.toStdString()); }, {}, {}});
    }
    void TearDown() override {
        ov::SetMessageHooks({});
        unsetenv("XDG_CACHE_HOME");
        IsolatedStartUp::TearDown();
    }
    static std::vector<std::string> Names(TForm1& form) { return testsupport::EntryNames(form); }
    // Clicks the button; true when a dialog (the folder picker) opened for it (it is closed).
    static bool ClickAsksWhere(QPushButton* button) {
        bool asked = false;
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                asked = true;
                modal->close();
            }
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        return asked;
    }
    static int IndexOf(TForm1& form, const std::string& name) { return testsupport::EntryIndexOf(form, name); }
    // Shows the window, active: the grid's keys are shortcuts of the active window.
    static void ShowActive(TForm1& form) {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // A key in the grid, on the entry of that name when one is given.
    static void PressOn(TForm1& form, const std::string& name, Qt::Key key) {
        if (!name.empty()) form.OvantaMView1()->SetSelectedIndex(IndexOf(form, name));
        form.OvantaMView1()->setFocus();
        QTest::keyClick(form.OvantaMView1(), key);
        QCoreApplication::processEvents();
    }
    testsupport::TempDir dir;
    std::vector<std::string> shown;
};
