#pragma once
// The user's settings store, in the place of the registry. A registry-style key
// "SOFTWARE\Vendor\Product" names the file Vendor/Product.conf below the configuration folder
// ($XDG_CONFIG_HOME, or ~/.config). Any thread.
#include <cstdint>
#include <optional>
#include <string>

enum class TOVSettingsRoot { CurrentUser, LocalMachine };

// One text value, or empty text on any failure (missing file, key or value).
std::string ReadSettingText(const std::string& key, const std::string& valueName,
                            TOVSettingsRoot root = TOVSettingsRoot::CurrentUser);
// Stores one text value (the folders are made when missing); false when it could not be written.
bool WriteSettingText(const std::string& key, const std::string& valueName, const std::string& value,
                      TOVSettingsRoot root = TOVSettingsRoot::CurrentUser);
// The product's own key ("SOFTWARE\Talvoro\Quorvix").
extern const char* const kProductSettingsKey;
// A whole number of megabytes stored under the product's key, in bytes; none when it is absent,
// not a number, or outside 0..most megabytes.
std::optional<int64_t> ReadSettingMegabytes(const std::string& valueName, int64_t mostMegabytes);
// The machine's memory in bytes (4 GB when it cannot be told).
int64_t PhysicalMemoryBytes();
// The file that holds a key, for tests and diagnostics.
std::string SettingsFileOfKey(const std::string& key, TOVSettingsRoot root);
// Replaces the configuration folder (tests); empty text restores the default.
void SetSettingsFolderOverride(const std::string& folder);
