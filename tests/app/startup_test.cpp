/*
 * Tests start-up. The install folder comes from a stored setting, or a fallback under the data
 * folder when the setting names no folder. Plug-in files are copied beside the executable only
 * when absent there, and never replaced. The download banner shows only when the archive plug-in
 * cannot be loaded. The download address opens through the desktop's URL handler. An exception
 * thrown by a queued event handler is reported through OnException while the event loop goes on.
 * The fixture's dataDir, installDir and exeDir are temporary folders.
 */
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
#include "shell/ovanta_mio.h"
#include <QDropEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include "platform/settings_store.h"
#include "support/test_support.h"
#include "app/isolated_startup.h"

using testsupport::TempDir;

namespace {

using StartUp = IsolatedStartUp;

}  // namespace

// Before anything is set, the setting reads empty, and so does any unknown key or value name.
TEST_F(StartUp, InstallFolderComesFromTheSettingOrFallsBack) {
    EXPECT_EQ(ReadRegistryText("SOFTWARE\\Talvoro\\Ovanta", "OvantaPath"), "");
    const std::string fallback = dataDir.Path() + "/Ovanta/";
    EXPECT_EQ(LibraryInstallFolder(), fallback);  // no setting
    SetOvantaPath(installDir.Path());
    EXPECT_EQ(ReadRegistryText("SOFTWARE\\Talvoro\\Ovanta", "OvantaPath"), installDir.Path());
    // A setting that names an existing folder is returned with a trailing slash added.
    EXPECT_EQ(LibraryInstallFolder(), installDir.Path() + "/");
    SetOvantaPath(installDir.Path() + "/gone");
    EXPECT_EQ(LibraryInstallFolder(), fallback);  // names no folder
    EXPECT_EQ(ReadRegistryText("SOFTWARE\\Talvoro\\Ovanta", "Missing"), "");
    EXPECT_EQ(ReadRegistryText("SOFTWARE\\Nobody\\Else", "OvantaPath"), "");
}

TEST_F(StartUp, ProvisioningCopiesOnceAndNeverReplaces) {
    // Only the file name is kept: the DLL/Zip subfolders of the source path are dropped in the
    // destination beside the executable.
    EXPECT_EQ(PathBesideExecutable("/some/where/DLL/Zip/ov7zip32.so"), exeDir / "ov7zip32.so");
    // With no source file in either place, the call fails and copies nothing.
    EXPECT_FALSE(ProvidePlugInFiles(0x20));  // nothing anywhere
    testsupport::WriteFile(dataDir / "Ovanta/DLL/Zip/ov7zip32.so", "from the fallback folder");
    EXPECT_TRUE(ProvidePlugInFiles(0x20));
    EXPECT_EQ(testsupport::ReadFile(exeDir / "ov7zip32.so"), "from the fallback folder");

    // Even when the install folder holds a different file, the copy already beside the executable
    // is left as it was.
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
    // With no fallback places, the archive plug-in cannot be found. The inner scope destroys this
    // form before the places change for the second one.
    SetArchivePlugInFallbackPlaces({});
    {
        TForm1 form;
        form.show();
        EXPECT_TRUE(form.pnlDownload()->isVisible());
        EXPECT_EQ(form.Label2()->text().toStdString(), "Download the \"Ovanta ZIP Plug-In\" from:");
        EXPECT_FALSE(form.lblDownload()->text().isEmpty());
        EXPECT_EQ(form.windowTitle(), "Quorvix");
        // The form opens at 1161 by 828.
        EXPECT_EQ(form.size(), QSize(1161, 828));
        // Banner, command area, work area from the top.
        EXPECT_LT(form.pnlDownload()->geometry().top(), form.pnlMain()->geometry().top());
        EXPECT_LT(form.pnlMain()->geometry().bottom(), form.Panel1()->geometry().top());
    }
    // Given a real library path, the archive bit is set in the loaded plug-ins and the banner
    // stays hidden.
    SetArchivePlugInFallbackPlaces({"/usr/lib/p7zip/7z.so"});
    TForm1 form;
    form.show();
    EXPECT_FALSE(form.pnlDownload()->isVisible());
    EXPECT_TRUE(GlobalSettings().LoadedPlugIns() & ovpiArchive);
}

// Constructing the form copies the plug-in from the install folder beside the executable, and the
// library loaded is that copy, not the install folder's file.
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
    // Every URL handed over, in order, so the test can check both how many arrived and which one.
    QList<QUrl> opened;
public slots:
    // Must be a slot: setUrlHandler calls it by the name "Open", which needs Q_OBJECT and the moc
    // include at the end of the file.
    void Open(const QUrl& url) { opened.append(url); }
};

TEST_F(StartUp, ClickingTheAddressOpensItWithTheDesktop) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    TForm1 form;
    form.lblDownloadClick();
    // Unset right after the click, so the catcher, a stack object, does not stay registered.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toString(), form.lblDownload()->text());
}

// A plain TEST that runs the shared application's loop. The throw at 0 ms is reported, the 5 ms
// timer still runs, and the 20 ms quit ends exec.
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
    // Reset because the handler captures a local that goes out of scope with this test.
    app->OnException = nullptr;
}

#include "startup_test.moc"
