#pragma once
// The user's settings store, in the place of the registry. A registry-style key
// "SOFTWARE\Vendor\Product" names the file Vendor/Product.conf below the configuration folder
// ($XDG_CONFIG_HOME, or ~/.config). Any thread.
#include <string>

enum class TOVSettingsRoot { CurrentUser, LocalMachine };

// One text value, or empty text on any failure (missing file, key or value).
std::string ReadSettingText(const std::string& key, const std::string& valueName,
                            TOVSettingsRoot root = TOVSettingsRoot::CurrentUser);
// Stores one text value (the folders are made when missing); false when it could not be written.
bool WriteSettingText(const std::string& key, const std::string& valueName, const std::string& value,
                      TOVSettingsRoot root = TOVSettingsRoot::CurrentUser);
// The file that holds a key, for tests and diagnostics.
std::string SettingsFileOfKey(const std::string& key, TOVSettingsRoot root);
// Replaces the configuration folder (tests); empty text restores the default.
void SetSettingsFolderOverride(const std::string& folder);
