#pragma once
// The process-wide list of file kinds (records in registration order) and the look-ups by
// identifier and extension. Filled on the GUI thread at start-up; read from loading threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

using TFileType = int32_t;

constexpr TFileType ftUnknown = 0;
constexpr TFileType ftWMV = 22;
constexpr TFileType ftMPEG = 23;
constexpr TFileType ftOTHERWIC = 99;
constexpr TFileType ftZIP = 8292;  // every archive kind (zip, 7z, rar, tar, ...), not zip alone

using TOVReadProc = std::function<void(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview,
                                       TProgressRec& progress)>;
using TOVWriteProc = std::function<void(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params,
                                        TProgressRec& progress)>;
using TOVTestProc = std::function<bool(TOVStream& stream, TFileType fileType)>;
using TOVCountProc = std::function<int(TOVStream& stream)>;
// Gives the parameters a cache of the last composed frame, for a viewer that plays an animation
// of this kind frame by frame (each step then costs one frame's decode).
using TOVFrameCacheProc = std::function<void(TIOParams& params)>;

struct TOVFileFormatInfo {
    TFileType FileType = ftUnknown;
    std::string Description;
    std::string Extensions;  // upper case, without dots, ";" separated
    // The patterns file dialogs offer for the kind when they differ from Extensions (empty: the same).
    std::string DialogExtensions;
    std::string MimeTypes;   // lower case, ";" separated, the usual one first; empty when none is known
    uint8_t Internal = 0;
    TOVReadProc ReadProc;
    TOVWriteProc WriteProc;
    TOVTestProc TestProc;
    TOVCountProc CountProc;
    TOVFrameCacheProc FrameCacheProc;
};

class TOVFileFormatList {
public:
    void RegisterFileFormat(std::unique_ptr<TOVFileFormatInfo> info);
    void UnregisterFileFormat(TFileType fileType);
    TOVFileFormatInfo* FormatInfoOfType(TFileType fileType);
    TOVFileFormatInfo* FormatInfoOfExt(const std::string& extension);
    // The record that lists the MIME type (ASCII case ignored, parameters after ";" too).
    TOVFileFormatInfo* FormatInfoOfMimeType(const std::string& mimeType);
    TFileType FileTypeOfExt(const std::string& extension);
    TFileType FileTypeOfName(const std::string& fileName);
    const std::vector<std::unique_ptr<TOVFileFormatInfo>>& Items() const { return items_; }

private:
    std::vector<std::unique_ptr<TOVFileFormatInfo>> items_;
};

// Shortcuts over the list held by GlobalSettings().
void RegisterFileFormat(std::unique_ptr<TOVFileFormatInfo> info);
void UnregisterFileFormat(TFileType fileType);
TOVFileFormatInfo* FormatInfoOfType(TFileType fileType);
TOVFileFormatInfo* FormatInfoOfExt(const std::string& extension);
TOVFileFormatInfo* FormatInfoOfMimeType(const std::string& mimeType);
TFileType FileTypeOfExt(const std::string& extension);
TFileType FileTypeOfName(const std::string& fileName);

// True when "." + extension matches one of the ";"-separated "*.EXT" patterns (ASCII case-insensitive).
bool ExtensionMatchesPatterns(const std::string& extension, const std::string& patterns);
