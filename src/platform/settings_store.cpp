/*
 * Keeps registry-style text settings in INI files under the XDG configuration folders.
 * SettingsFileOfKey turns a key into a file path below ConfigFolder. ReadSettingText and
 * WriteSettingText open that file through QSettings in INI format, and ReadSettingMegabytes builds
 * on the read for the product's key. The only shared state is the folder override, which g_lock
 * guards because it may be set and read from different threads.
 */
#include "platform/settings_store.h"

#include <unistd.h>

#include <exception>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_lock;
std::string g_override;

std::string ConfigFolder(TOVSettingsRoot root) {
    {
        std::lock_guard lock(g_lock);
        // When an override is set, it replaces both roots; returning a copy means the lock is not
        // held past this block.
        if (!g_override.empty()) return g_override;
    }
    if (root == TOVSettingsRoot::LocalMachine) return "/etc/xdg";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    // With HOME unset the result is "/.config".
    return std::string(home ? home : "") + "/.config";
}
}  // namespace

void SetSettingsFolderOverride(const std::string& folder) {
    std::lock_guard lock(g_lock);
    g_override = folder;
}

std::string SettingsFileOfKey(const std::string& key, TOVSettingsRoot root) {
    // Drop a leading "SOFTWARE" element; the rest, joined with "/", names the file.
    std::string relative;
    size_t start = 0;
    bool first = true;
    // Using <= lets a trailing separator or an empty key yield one last, empty part, after which
    // start passes size and the loop ends. Example: "SOFTWARE\\Talvoro\\Quorvix" gives
    // Talvoro/Quorvix, so the file is <folder>/Talvoro/Quorvix.conf.
    while (start <= key.size()) {
        size_t end = key.find_first_of("\\/", start);
        if (end == std::string::npos) end = key.size();
        std::string part = key.substr(start, end - start);
        // first is cleared after the first part even when that part is empty, so in
        // "\\SOFTWARE\\X" SOFTWARE is kept; empty parts, "." and ".." are skipped wherever they
        // are.
        const bool isSoftware = first && (part == "SOFTWARE" || part == "Software");
        if (!part.empty() && !isSoftware && part != "." && part != "..") {
            if (!relative.empty()) relative += '/';
            relative += part;
        }
        first = false;
        start = end + 1;
    }
    if (relative.empty()) return {};
    return ConfigFolder(root) + "/" + relative + ".conf";
}

std::string ReadSettingText(const std::string& key, const std::string& valueName, TOVSettingsRoot root) {
    const std::string file = SettingsFileOfKey(key, root);
    if (file.empty() || valueName.empty()) return {};
    const QFileInfo info(QString::fromStdString(file));
    if (!info.isFile() || !info.isReadable()) return {};
    QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return {};
    const QVariant value = settings.value(QString::fromStdString(valueName));
    // A value that QSettings reads as another type, such as a list, counts as missing.
    if (!value.isValid() || value.typeId() != QMetaType::QString) return {};
    return value.toString().toStdString();
}

bool WriteSettingText(const std::string& key, const std::string& valueName, const std::string& value,
                      TOVSettingsRoot root) {
    const std::string file = SettingsFileOfKey(key, root);
    if (file.empty() || valueName.empty()) return false;
    const QString path = QString::fromStdString(file);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QString::fromStdString(valueName), QString::fromStdString(value));
    // sync writes the file now, so status() reports a failed write here rather than later.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

const char* const kProductSettingsKey = "SOFTWARE\\Talvoro\\Quorvix";

std::optional<int64_t> ReadSettingMegabytes(const std::string& valueName, int64_t mostMegabytes) {
    const std::string text = ReadSettingText(kProductSettingsKey, valueName);
    try {
        size_t used = 0;
        const long long megabytes = std::stoll(text, &used);
        // Example: "512" gives 512 << 20 = 536870912 bytes, while "12abc" stops at used 2 and is
        // refused. Empty text, or a number too large for long long, makes stoll throw, and that is
        // caught below.
        if (used == text.size() && megabytes >= 0 && megabytes <= mostMegabytes) return int64_t(megabytes) << 20;
    } catch (const std::exception&) {
        // none stored, or not a number
    }
    return std::nullopt;
}

int64_t PhysicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    // When sysconf cannot tell, 4 << 30 = 4294967296 bytes is returned.
    return pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : int64_t(4) << 30;
}
