#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFrame>
#include <QUrl>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "app/main_form.h"
#include "app/startup_provisioning.h"
#include "archive/archive_catalog.h"
#include "archive/seven_zip_library.h"
#include "core/global_settings.h"
#include "platform/application.h"
#include "platform/executable_path.h"
#include "platform/message_box.h"
#include "mview/ovanta_mio.h"
#include <QDropEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include "platform/settings_store.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

// The executable's folder, the settings store and the common data folder all point into
// temporary folders, so that nothing real is read or written.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        SetExecutableFolderOverride(exeDir.Path());
        SetSettingsFolderOverride(configDir.Path());
        setenv("XDG_DATA_DIRS", (dataDir.Path() + ":/usr/share").c_str(), 1);
        UnbindArchiveLibrary();
        GlobalSettings().SetLoadedPlugIns(0);
    }
    void TearDown() override {
        TOVArchiveCatalog::ForgetAll();  // their readers go before the plug-in does
        UnbindArchiveLibrary();
        SetExecutableFolderOverride("");
        SetSettingsFolderOverride("");
        SetArchivePlugInFallbackPlaces({"/usr/lib/p7zip/7z.so"});
    }
    void SetOvantaPath(const std::string& folder) {
        testsupport::WriteFile(configDir / "Talvoro/Ovanta.conf", "[General]\nOvantaPath=" + folder + "\n");
    }
    TempDir exeDir, configDir, dataDir, installDir;
};

}  // namespace

TEST_F(StartUp, InstallFolderComesFromTheSettingOrFallsBack) {
    EXPECT_EQ(ReadRegistryText("SOFTWARE\\Talvoro\\Ovanta", "OvantaPath"), "");
    const std::string fallback = dataDir.Path() + "/Ovanta/";
    EXPECT_EQ(LibraryInstallFolder(), fallback);  // no setting
    SetOvantaPath(installDir.Path());
    EXPECT_EQ(ReadRegistryText("SOFTWARE\\Talvoro\\Ovanta", "OvantaPath"), installDir.Path());
    EXPECT_EQ(LibraryInstallFolder(), installDir.Path() + "/");
    SetOvantaPath(installDir.Path() + "/gone");
    EXPECT_EQ(LibraryInstallFolder(), fallback);  // names no folder
    EXPECT_EQ(ReadRegistryText("SOFTWARE\\Talvoro\\Ovanta", "Missing"), "");
    EXPECT_EQ(ReadRegistryText("SOFTWARE\\Nobody\\Else", "OvantaPath"), "");
}

TEST_F(StartUp, ProvisioningCopiesOnceAndNeverReplaces) {
    EXPECT_EQ(PathBesideExecutable("/some/where/DLL/Zip/ov7zip32.so"), exeDir / "ov7zip32.so");
    EXPECT_FALSE(ProvidePlugInFiles(0x20));  // nothing anywhere
    testsupport::WriteFile(dataDir / "Ovanta/DLL/Zip/ov7zip32.so", "from the fallback folder");
    EXPECT_TRUE(ProvidePlugInFiles(0x20));
    EXPECT_EQ(testsupport::ReadFile(exeDir / "ov7zip32.so"), "from the fallback folder");

    SetOvantaPath(installDir.Path());
    testsupport::WriteFile(installDir / "DLL/Zip/ov7zip32.so", "a newer version");
    EXPECT_TRUE(ProvidePlugInFiles(0x20));
    EXPECT_EQ(testsupport::ReadFile(exeDir / "ov7zip32.so"), "from the fallback folder");

    // Several bits: one missing file makes the result false, the others are still copied.
    testsupport::WriteFile(installDir / "DLL/PDF/ovpdf32.so", "pdf");
    EXPECT_FALSE(ProvidePlugInFiles(0x20 | 0x08 | 0x01));
    EXPECT_EQ(testsupport::ReadFile(exeDir / "ovpdf32.so"), "pdf");
    EXPECT_TRUE(ProvidePlugInFiles(0x10));  // nothing is copied for the ImageMagick bridge
}

TEST_F(StartUp, BannerShowsExactlyWhenThePlugInIsMissing) {
    SetArchivePlugInFallbackPlaces({});
    {
        TForm1 form;
        form.show();
        EXPECT_TRUE(form.pnlDownload()->isVisible());
        EXPECT_EQ(form.Label2()->text().toStdString(), "Download the \"Ovanta ZIP Plug-In\" from:");
        EXPECT_FALSE(form.lblDownload()->text().isEmpty());
        EXPECT_TRUE(form.windowTitle().startsWith("Quorvix Demo - "));
        EXPECT_EQ(form.size(), QSize(1161, 828));
        // Banner, command area, work area from the top.
        EXPECT_LT(form.pnlDownload()->geometry().top(), form.pnlMain()->geometry().top());
        EXPECT_LT(form.pnlMain()->geometry().bottom(), form.Panel1()->geometry().top());
    }
    SetArchivePlugInFallbackPlaces({"/usr/lib/p7zip/7z.so"});
    TForm1 form;
    form.show();
    EXPECT_FALSE(form.pnlDownload()->isVisible());
    EXPECT_TRUE(GlobalSettings().LoadedPlugIns() & ovpiArchive);
}

TEST_F(StartUp, PlugInProvidedBesideTheExecutableIsTheOneLoaded) {
    SetArchivePlugInFallbackPlaces({});
    SetOvantaPath(installDir.Path());
    std::filesystem::create_directories(installDir / "DLL/Zip");
    std::filesystem::copy_file("/usr/lib/p7zip/7z.so", installDir / "DLL/Zip/ov7zip32.so");
    TForm1 form;
    EXPECT_TRUE(testsupport::Exists(exeDir / "ov7zip32.so"));
    EXPECT_EQ(ArchiveLibraryLoadedPath(), exeDir / "ov7zip32.so");
    EXPECT_TRUE(form.pnlDownload()->isHidden());
}

// Receives what the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

TEST_F(StartUp, ClickingTheAddressOpensItWithTheDesktop) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    TForm1 form;
    form.lblDownloadClick();
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toString(), form.lblDownload()->text());
}

TEST(Application, AnExceptionFromAnEventHandlerIsShownAndTheLoopGoesOn) {
    auto* app = qobject_cast<TOVApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    std::string shown;
    app->OnException = [&](const std::string& message) { shown = message; };
    bool laterRan = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("Cannot open the archive"); });
    QTimer::singleShot(5, [&] { laterRan = true; });
    QTimer::singleShot(20, [] { QCoreApplication::quit(); });
    app->exec();
    EXPECT_EQ(shown, "Cannot open the archive");
    EXPECT_TRUE(laterRan);
    app->OnException = nullptr;
}

// The extract buttons' work and the double-click on a file entry, as the window runs them.
using MainWindowExtraction = StartUp;

TEST_F(MainWindowExtraction, ExtractionsEndWithTheBarHiddenAFailureSaysWhyAndAnEntryOpensFromAPrivateCopy) {
    TempDir dir;
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    std::filesystem::create_directories(dir / "src/a");
    testsupport::WriteFile(dir / "src/top.txt", "top");
    testsupport::WriteFile(dir / "src/a/x.txt", "x");
    ASSERT_EQ(testsupport::Run("zip -q -r ../arc.zip top.txt a", dir / "src"), 0);
    std::vector<std::string> shown;
    ov::SetMessageHooks({[&](const QString& text) { shown.push_back(text.toStdString()); }, {}});

    TForm1 form;
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    for (int i = 0; i < 200 && form.OvantaMView1()->EntryCount() < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(form.OvantaMView1()->EntryCount(), 2);  // the folder "a" and top.txt

    // Everything with its folders; the bar goes away at the end.
    ASSERT_TRUE(form.ExtractTo(dir / "out", false));
    form.OvantaMView1()->MIO().WaitForEnd();
    EXPECT_EQ(testsupport::ListFiles(dir / "out"), (std::vector<std::string>{"a/x.txt", "top.txt"}));
    EXPECT_FALSE(form.ProgressBar1()->isVisible());
    EXPECT_FALSE(form.btnCancel()->isVisible());
    EXPECT_TRUE(shown.empty());

    // Nothing selected: silent. A destination that cannot be written: the reason.
    form.OvantaMView1()->DeselectAll();
    form.ExtractTo(dir / "out", true);
    form.OvantaMView1()->MIO().WaitForEnd();
    EXPECT_TRUE(shown.empty());
    testsupport::WriteFile(dir / "blocked", "a file where the folder should be");
    form.ExtractTo(dir / "blocked/sub", false);
    form.OvantaMView1()->MIO().WaitForEnd();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("The extraction failed: ", 0), 0u) << shown[0];

    // A double-click on a file entry opens a private copy of it.
    std::string opened;
    form.OnOpenEntry = [&](const std::string& path) { opened = path; };
    for (int i = 0; i < form.OvantaMView1()->EntryCount(); ++i)
        if (form.OvantaMView1()->EntryKind(i) != 2) form.OvantaMView1()->SetSelectedIndex(i);
    form.OvantaMView1DblClick();
    form.OvantaMView1()->MIO().WaitForEnd();
    EXPECT_EQ(opened.rfind(dir / "cache/quorvix/open/", 0), 0u) << opened;
    EXPECT_EQ(std::filesystem::path(opened).filename(), "top.txt");
    EXPECT_EQ(testsupport::ReadFile(opened), "top");

    // An archive dropped on the window opens (a plain file beside it is passed over).
    std::filesystem::copy_file(dir / "arc.zip", dir / "other.zip");
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "blocked")),
                     QUrl::fromLocalFile(QString::fromStdString(dir / "other.zip"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &dropped, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    EXPECT_EQ(form.ArchiveFile(), dir / "other.zip");
    ov::SetMessageHooks({});
    unsetenv("XDG_CACHE_HOME");
}

#include "startup_test.moc"
