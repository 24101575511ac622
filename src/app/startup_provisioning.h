#pragma once
// Making sure the plug-in files stand beside the executable at start-up. GUI thread.
#include <cstdint>
#include <string>

#include "platform/settings_store.h"

// Where the library's distribution keeps a plug-in, below its install folder.
std::string PlugInRelativePath(uint8_t bit);
// For every plug-in bit set, copies the plug-in beside the executable when it is not there yet.
// True when every requested file is present afterwards.
bool ProvidePlugInFiles(uint8_t bits);
// The library's install folder (trailing "/"): the OvantaPath setting, else the common
// application data folder + "Ovanta/".
std::string LibraryInstallFolder();
// The executable's folder followed by the file name part of path.
std::string PathBesideExecutable(const std::string& path);
// Ensures a file of source's name stands in the executable's folder; never replaces one.
bool CopyBesideExecutable(const std::string& source);
// One text value of the settings store, or empty text on any failure.
std::string ReadRegistryText(const std::string& key, const std::string& valueName,
                             TOVSettingsRoot root = TOVSettingsRoot::CurrentUser);
