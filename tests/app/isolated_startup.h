#pragma once
// A fixture for tests that make the main window: the executable's folder, the settings store and
// the common data folder all point into temporary folders, so that nothing real is read or written.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/startup_provisioning.h"
#include "archive/archive_catalog.h"
#include "archive/seven_zip_library.h"
#include "core/global_settings.h"
#include "platform/executable_path.h"
#include "platform/settings_store.h"
#include "support/test_support.h"

// The executable's folder, the settings store and the common data folder all point into
// temporary folders, so that nothing real is read or written.
class IsolatedStartUp : public ::testing::Test {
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
    testsupport::TempDir exeDir, configDir, dataDir, installDir;
};
