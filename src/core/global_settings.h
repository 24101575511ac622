#pragma once
// The process-wide settings object. The first instance created is the main one and holds the
// values; every later instance forwards reads and writes to it. Settings are written on the GUI
// thread at start-up; the log and the password handlers may be used from any thread.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/file_format_registry.h"
#include "core/io_param_defaults.h"
#include "core/resample_filter.h"

// Plug-in bits of LoadPlugIns / LoadedPlugIns.
enum : uint8_t {
    ovpiGeneral = 0x01,
    ovpiVision = 0x02,
    ovpiLanguage = 0x04,
    ovpiPDF = 0x08,
    ovpiImageMagick = 0x10,
    ovpiArchive = 0x20,
    ovpiWebP = 0x40,
    ovpiAll = 0x7F,
};

enum TOVDPIScaling { ovdsDisabled = 0, ovdsEnabled = 1, ovdsDisabledInternalEx = 2, ovdsDisabledInternalFontEx = 3 };

class TOVGlobalSettings;

// (Sender, Filename, FileType, Password, Handled)
using TOVPasswordEvent =
    std::function<void(void* sender, const std::string& fileName, int fileType, std::string& password, bool& handled)>;

// Loads one plug-in from a folder (empty: the default search); returns whether it loaded; may raise.
using TOVPlugInLoader = std::function<bool(const std::string& folder)>;

constexpr int kShortcutCount = 128;
constexpr size_t kLogLimit = 10000;

class TOVGlobalSettings {
public:
    TOVGlobalSettings();
    ~TOVGlobalSettings();
    TOVGlobalSettings(const TOVGlobalSettings&) = delete;
    TOVGlobalSettings& operator=(const TOVGlobalSettings&) = delete;

    bool IsMain() const { return state_ != nullptr; }

    uint8_t LoadedPlugIns() const;
    void SetLoadedPlugIns(uint8_t bits);
    void AddLoadedPlugIns(uint8_t bits);
    // Loads the plug-ins named by bits (0 means all) in their fixed order; returns LoadedPlugIns.
    uint8_t LoadPlugIns(const std::string& folder, uint8_t bits);
    // The loader used for one plug-in bit (the archive layer installs the one for 0x20).
    void SetPlugInLoader(uint8_t bit, TOVPlugInLoader loader);

    bool LogEnabled() const;
    void SetLogEnabled(bool enabled);
    void AppendToLog(const std::string& text);
    std::string LogText() const;
    void ClearLog();

    int SystemVersion() const;
    bool IsNT() const { return SystemVersion() > 2; }
    bool IsVistaOrLater() const { return SystemVersion() >= 7; }

    TOVDPIScaling AutoScale() const;
    void SetAutoScale(TOVDPIScaling value);
    // Sizes in pixels are multiplied by this: the screen's logical DPI / 96 when scaling is on.
    double ScaleFactor() const;

    uint16_t Shortcut(int index) const;
    void SetShortcut(int index, uint16_t value);

    bool AutoPromptForPassword() const;
    void SetAutoPromptForPassword(bool value);

    std::string WICFileTypes() const;
    void SetWICFileTypes(const std::string& value);

    // Image settings (bitmap container, loading front end, resampler).
    // Largest pixel store kept in memory; negative: derived from the physical memory.
    int64_t BitmapMemoryThreshold() const;
    void SetBitmapMemoryThreshold(int64_t value);
    bool AllowSegmentedMemory() const;
    void SetAllowSegmentedMemory(bool value);
    bool AllowTempFileFallback() const;
    void SetAllowTempFileFallback(bool value);
    // Empty: the system's temporary folder.
    std::string DefaultTempFolder() const;
    void SetDefaultTempFolder(const std::string& value);
    // Weights (percent) of red, green and blue in colour to gray conversion.
    int RedToGrayCoef() const;
    int GreenToGrayCoef() const;
    int BlueToGrayCoef() const;
    void SetGrayCoefs(int red, int green, int blue);
    int DefaultDpiX() const;
    int DefaultDpiY() const;
    void SetDefaultDpi(int x, int y);
    TResampleFilter DefaultResampleFilter() const;
    void SetDefaultResampleFilter(TResampleFilter value);
    TResampleFilter DefaultPreviewsZoomFilter() const;
    void SetDefaultPreviewsZoomFilter(TResampleFilter value);
    int ResampleThreadLimit() const;
    void SetResampleThreadLimit(int value);
    int64_t ResampleThreadThreshold() const;  // pixels
    void SetResampleThreadThreshold(int64_t value);
    int ThumbnailSize() const;
    void SetThumbnailSize(int value);
    // Saving in the vector-objects and advanced vector formats.
    bool AllowVectorFormatsSaving() const;
    void SetAllowVectorFormatsSaving(bool value);
    TIOParamDefaults& IOParamDefaults();

    // This instance's own handler (asked in creation order by RequestArchivePassword).
    TOVPasswordEvent OnPassword;

    // Obtains a password for a protected file of kind 18 (PDF) or 8292 (archive). Asks only on
    // the GUI thread; from any other thread it answers false at once.
    // After a wrong password (wrongBefore) the prompt says that the last one did not fit.
    bool RequestArchivePassword(void* sender, const std::string& fileName, int fileType, std::string& password,
                                bool wrongBefore = false);

    TOVFileFormatList& FileFormats();

private:
    struct State;
    State& S() const;
    std::unique_ptr<State> state_;  // only on the main instance
};

// The shared instance (the main one, created on first use when none exists).
TOVGlobalSettings& GlobalSettings();

// The modal text input that asks for passwords, installed by the application (the window's input
// box), the tool or the tests; none means passwords are never asked for. Returns false when
// cancelled. Called on the GUI thread only.
using TOVInputQuery = std::function<bool(const std::string& caption, const std::string& label, std::string& text)>;
void SetPasswordInputQuery(TOVInputQuery query);
