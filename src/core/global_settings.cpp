/*
 * Keeps the library-wide settings in one State, owned by the instance made while no other existed;
 * every other instance forwards to it through S(). When that owner is destroyed, the State moves
 * to the oldest remaining instance. GlobalSettings() returns the owner, making a function-local
 * static instance on first need. The instance list uses one mutex, the log a second and the
 * password input query a third; the other values are read and written without a lock.
 * RequestArchivePassword asks the OnPassword handlers of every instance and then the installed
 * input query, on the GUI thread only.
 */
#include "core/global_settings.h"

#include <algorithm>
#include <vector>

#include "core/message_table.h"
#include "core/string_utils.h"
#include "platform/gui_thread.h"
#include "platform/screen_metrics.h"

namespace {

// g_main is the instance holding the State; it is null only while no instance exists.
std::mutex g_instancesLock;
std::vector<TOVGlobalSettings*> g_instances;  // creation order
TOVGlobalSettings* g_main = nullptr;

std::mutex g_inputQueryLock;
TOVInputQuery g_inputQuery;

// Every slot not set here stays 0.
std::array<uint16_t, kShortcutCount> DefaultShortcuts() {
    std::array<uint16_t, kShortcutCount> table{};
    table[16] = 32781;  // Alt+Enter: properties
    table[17] = 46;     // Delete
    table[29] = 113;    // F2: rename
    table[30] = 116;    // F5: refresh
    table[32] = 8313;   // Shift+F10: context menu
    return table;
}

}  // namespace

struct TOVGlobalSettings::State {
    uint8_t loadedPlugIns = 0;
    std::map<uint8_t, TOVPlugInLoader> loaders;
    mutable std::mutex logLock;
    bool logEnabled = false;
    std::string log;
    int systemVersion = 12;  // "any other version": every modern-system path is taken
    TOVDPIScaling autoScale = ovdsEnabled;
    std::array<uint16_t, kShortcutCount> shortcuts = DefaultShortcuts();
    bool autoPromptForPassword = true;
    std::string wicFileTypes;
    TOVFileFormatList formats;
    int64_t bitmapMemoryThreshold = -1;
    bool allowSegmentedMemory = true;
    bool allowTempFileFallback = true;
    std::string defaultTempFolder;
    // The three weights add up to 100.
    int redToGray = 21, greenToGray = 71, blueToGray = 8;
    int defaultDpiX = 300, defaultDpiY = 300;
    TResampleFilter defaultResampleFilter = rfFastLinear;
    TResampleFilter defaultPreviewsZoomFilter = rfFastLinear;
    int resampleThreadLimit = 4;
    int64_t resampleThreadThreshold = 65536;
    int thumbnailSize = 250;
    bool allowVectorFormatsSaving = false;
    TIOParamDefaults ioParamDefaults;
};

// Only an instance made while g_main is null creates the State and gets the platform defaults
// below. Every instance joins g_instances, whose order decides the heir on destruction.
TOVGlobalSettings::TOVGlobalSettings() {
    std::lock_guard lock(g_instancesLock);
    if (!g_main) {
        state_ = std::make_unique<State>();
        g_main = this;
        // No imaging component on this platform: its content tests stay off.
        state_->wicFileTypes.assign(1, '-');
        // ImageMagick is not bridged here; loading it reports why.
        state_->loaders[ovpiImageMagick] = [](const std::string&) -> bool {
            // LoadPlugIns catches this and writes its text to the log as an ImageMagick load
            // error.
            throw std::runtime_error("the ImageMagick bridge is not available on this platform");
        };
    }
    g_instances.push_back(this);
}

TOVGlobalSettings::~TOVGlobalSettings() {
    std::lock_guard lock(g_instancesLock);
    g_instances.erase(std::remove(g_instances.begin(), g_instances.end(), this), g_instances.end());
    // Only the State's holder hands it on. With no instance left, the State is destroyed with this
    // one and g_main stays null.
    if (g_main != this) return;
    g_main = nullptr;
    // The values live on with the oldest remaining instance, so forwarders never lose their target.
    if (!g_instances.empty()) {
        g_main = g_instances.front();
        g_main->state_ = std::move(state_);
    }
}

// An instance without its own State reads the main instance's through GlobalSettings().
TOVGlobalSettings::State& TOVGlobalSettings::S() const {
    if (state_) return *state_;
    return *GlobalSettings().state_;
}

// The lock is released before the static is made, because its constructor takes the same lock. The
// second check returns whichever instance holds the State by then, which may be one another thread
// made meanwhile.
TOVGlobalSettings& GlobalSettings() {
    {
        std::lock_guard lock(g_instancesLock);
        if (g_main) return *g_main;
    }
    static TOVGlobalSettings shared;
    std::lock_guard lock(g_instancesLock);
    return g_main ? *g_main : shared;
}

uint8_t TOVGlobalSettings::LoadedPlugIns() const { return S().loadedPlugIns; }
void TOVGlobalSettings::SetLoadedPlugIns(uint8_t bits) { S().loadedPlugIns = bits; }
void TOVGlobalSettings::AddLoadedPlugIns(uint8_t bits) { S().loadedPlugIns |= bits; }

void TOVGlobalSettings::SetPlugInLoader(uint8_t bit, TOVPlugInLoader loader) { S().loaders[bit] = std::move(loader); }

// A bits value of 0 asks for every plug-in. Each requested bit is tried in kOrder; a bit without a
// loader is skipped, and a loader returning true adds its bit. Exceptions are swallowed, and only
// ImageMagick's text reaches the log. The result includes bits loaded by earlier calls.
uint8_t TOVGlobalSettings::LoadPlugIns(const std::string& folder, uint8_t bits) {
    if (bits == 0) bits = ovpiAll;
    static constexpr uint8_t kOrder[] = {ovpiVision, ovpiGeneral, ovpiLanguage, ovpiPDF, ovpiImageMagick, ovpiArchive, ovpiWebP};
    for (uint8_t bit : kOrder) {
        if (!(bits & bit)) continue;
        auto it = S().loaders.find(bit);
        if (it == S().loaders.end() || !it->second) continue;  // not present on this platform
        try {
            if (it->second(folder)) AddLoadedPlugIns(bit);
        } catch (const std::exception& error) {
            if (bit == ovpiImageMagick) AppendToLog(std::string("ImageMagick Load Error: ") + error.what());
        }
    }
    return LoadedPlugIns();
}

bool TOVGlobalSettings::LogEnabled() const {
    std::lock_guard lock(S().logLock);
    return S().logEnabled;
}

void TOVGlobalSettings::SetLogEnabled(bool enabled) {
    std::lock_guard lock(S().logLock);
    S().logEnabled = enabled;
}

void TOVGlobalSettings::AppendToLog(const std::string& text) {
    State& s = S();
    std::lock_guard lock(s.logLock);
    if (!s.logEnabled) return;
    // The log stops growing once it is past the limit; the line that crosses it is kept.
    if (s.log.size() <= kLogLimit) s.log += text + "\r\n";
}

std::string TOVGlobalSettings::LogText() const {
    std::lock_guard lock(S().logLock);
    return S().log;
}

void TOVGlobalSettings::ClearLog() {
    std::lock_guard lock(S().logLock);
    S().log.clear();
}

int TOVGlobalSettings::SystemVersion() const { return S().systemVersion; }
TOVDPIScaling TOVGlobalSettings::AutoScale() const { return S().autoScale; }
void TOVGlobalSettings::SetAutoScale(TOVDPIScaling value) { S().autoScale = value; }
double TOVGlobalSettings::ScaleFactor() const {
    // A 144-dpi screen gives 1.5 while scaling is enabled; otherwise the factor is 1.
    return AutoScale() == ovdsEnabled ? ScreenLogicalDpi() / 96.0 : 1.0;
}

uint16_t TOVGlobalSettings::Shortcut(int index) const {
    // The index wraps both ways: -1 names the last entry and kShortcutCount the first. The second
    // addition is needed because % keeps the sign of a negative index.
    return S().shortcuts[size_t(((index % kShortcutCount) + kShortcutCount) % kShortcutCount)];
}
void TOVGlobalSettings::SetShortcut(int index, uint16_t value) {
    S().shortcuts[size_t(((index % kShortcutCount) + kShortcutCount) % kShortcutCount)] = value;
}

bool TOVGlobalSettings::AutoPromptForPassword() const { return S().autoPromptForPassword; }
void TOVGlobalSettings::SetAutoPromptForPassword(bool value) { S().autoPromptForPassword = value; }

std::string TOVGlobalSettings::WICFileTypes() const { return S().wicFileTypes; }
void TOVGlobalSettings::SetWICFileTypes(const std::string& value) { S().wicFileTypes = value; }

TOVFileFormatList& TOVGlobalSettings::FileFormats() { return S().formats; }

int64_t TOVGlobalSettings::BitmapMemoryThreshold() const { return S().bitmapMemoryThreshold; }
void TOVGlobalSettings::SetBitmapMemoryThreshold(int64_t value) { S().bitmapMemoryThreshold = value; }
bool TOVGlobalSettings::AllowSegmentedMemory() const { return S().allowSegmentedMemory; }
void TOVGlobalSettings::SetAllowSegmentedMemory(bool value) { S().allowSegmentedMemory = value; }
bool TOVGlobalSettings::AllowTempFileFallback() const { return S().allowTempFileFallback; }
void TOVGlobalSettings::SetAllowTempFileFallback(bool value) { S().allowTempFileFallback = value; }
std::string TOVGlobalSettings::DefaultTempFolder() const { return S().defaultTempFolder; }
void TOVGlobalSettings::SetDefaultTempFolder(const std::string& value) { S().defaultTempFolder = value; }
int TOVGlobalSettings::RedToGrayCoef() const { return S().redToGray; }
int TOVGlobalSettings::GreenToGrayCoef() const { return S().greenToGray; }
int TOVGlobalSettings::BlueToGrayCoef() const { return S().blueToGray; }
void TOVGlobalSettings::SetGrayCoefs(int red, int green, int blue) {
    S().redToGray = red;
    S().greenToGray = green;
    S().blueToGray = blue;
}
int TOVGlobalSettings::DefaultDpiX() const { return S().defaultDpiX; }
int TOVGlobalSettings::DefaultDpiY() const { return S().defaultDpiY; }
void TOVGlobalSettings::SetDefaultDpi(int x, int y) {
    S().defaultDpiX = x;
    S().defaultDpiY = y;
}
TResampleFilter TOVGlobalSettings::DefaultResampleFilter() const { return S().defaultResampleFilter; }
void TOVGlobalSettings::SetDefaultResampleFilter(TResampleFilter value) { S().defaultResampleFilter = value; }
TResampleFilter TOVGlobalSettings::DefaultPreviewsZoomFilter() const { return S().defaultPreviewsZoomFilter; }
void TOVGlobalSettings::SetDefaultPreviewsZoomFilter(TResampleFilter value) { S().defaultPreviewsZoomFilter = value; }
int TOVGlobalSettings::ResampleThreadLimit() const { return S().resampleThreadLimit; }
void TOVGlobalSettings::SetResampleThreadLimit(int value) { S().resampleThreadLimit = value; }
int64_t TOVGlobalSettings::ResampleThreadThreshold() const { return S().resampleThreadThreshold; }
void TOVGlobalSettings::SetResampleThreadThreshold(int64_t value) { S().resampleThreadThreshold = value; }
int TOVGlobalSettings::ThumbnailSize() const { return S().thumbnailSize; }
void TOVGlobalSettings::SetThumbnailSize(int value) { S().thumbnailSize = value; }
bool TOVGlobalSettings::AllowVectorFormatsSaving() const { return S().allowVectorFormatsSaving; }
void TOVGlobalSettings::SetAllowVectorFormatsSaving(bool value) { S().allowVectorFormatsSaving = value; }
TIOParamDefaults& TOVGlobalSettings::IOParamDefaults() { return S().ioParamDefaults; }

void SetPasswordInputQuery(TOVInputQuery query) {
    std::lock_guard lock(g_inputQueryLock);
    g_inputQuery = std::move(query);
}

bool TOVGlobalSettings::RequestArchivePassword(void* sender, const std::string& fileName, int fileType,
                                               std::string& password, bool wrongBefore) {
    password.clear();
    // Any other file type gets no prompt and returns false at once.
    if (fileType != 18 && fileType != ftZIP) return false;
    // Only the GUI thread asks: a worker that waited for an answer could deadlock with a GUI
    // thread waiting for it. Its load fails with "Password is required"; the GUI asks then.
    if (!ov::IsGuiThread()) return false;

    std::vector<TOVPasswordEvent> handlers;
    {
        std::lock_guard lock(g_instancesLock);
        for (TOVGlobalSettings* instance : g_instances)
            if (instance->OnPassword) handlers.push_back(instance->OnPassword);
    }
    // Handlers run in instance creation order, and the first that sets handled decides; an empty
    // password from it counts as a refusal. A handler that does not handle has its password
    // cleared before the next one runs.
    for (const TOVPasswordEvent& handler : handlers) {
        bool handled = false;
        handler(sender, fileName, fileType, password, handled);
        if (handled) return !password.empty();
        password.clear();
    }

    // With no handler answering, the built-in prompt runs only while AutoPromptForPassword is on.
    if (!AutoPromptForPassword()) return false;
    // The prompt names the archive (several may ask in turn), whatever its kind.
    const std::string name = ov::ExtractFileName(fileName);
    const std::string caption = name.empty() ? ov::FormatText(OVMsg(OVMsg_SpecifyPasswordFor_File).c_str(),
                                                              fileType == ftZIP ? "ZIP" : "PDF")
                                             : OVMsg(OVMsg_SpecifyPassword) + " for \"" + name + "\"";
    const std::string label = (wrongBefore ? std::string("Wrong password. ") : std::string()) + OVMsg(OVMsg_SpecifyPassword) + ": ";
    TOVInputQuery query;
    {
        std::lock_guard lock(g_inputQueryLock);
        // The query is copied under the lock and called outside it, so a prompt waiting on the
        // user holds no lock.
        query = g_inputQuery;
    }
    std::string text;
    // No installed query, or a cancelled prompt, gives an empty password and false.
    const bool accepted = query && query(caption, label, text);
    if (!accepted) text.clear();
    password = text;
    return !password.empty();
}
