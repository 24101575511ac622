#pragma once
// Texts of the thumbnail view's entries: the text macros, display and type names, size and date
// texts. Pure functions apart from the locale and the MIME database; any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "image/frame_suffix.h"
#include "platform/file_time.h"

class QString;
class QFontMetrics;

enum TOVOvantaMViewDefaultText : uint8_t {
    ovdtNone,
    ovdtFilename,
    ovdtFilenameNoExt,
    ovdtFilePath,
    ovdtImageDimensions,
    ovdtImageDimAndSize,
    ovdtFileSize,
    ovdtFileCreateDate,
    ovdtFileCreateDateTime,
    ovdtFileCreateDateAndSize,
    ovdtFileEditDate,
    ovdtFileEditDateTime,
    ovdtFileEditDateAndSize,
    ovdtFileType,
    ovdtFileExt,
    ovdtLayerName,
    ovdtLayerNameKind,
    ovdtLayerNameInfo,
    ovdtLayerDescription,
    ovdtLayerKind,
    ovdtLayerPosition,
    ovdtLayerSize,
    ovdtLayerSizeAndPos,
    ovdtCustom,
};

// The three text lines of a cell.
enum TOVMTextPos : uint8_t { ovmtpTop, ovmtpBottom, ovmtpInfo };

// The macro literal of a text kind (1 to 14); empty for the others.
const char* TextMacro(TOVOvantaMViewDefaultText kind);
// The kind a stored text names when it is one of the macros (letter case ignored), else ovdtNone.
TOVOvantaMViewDefaultText MacroKind(std::string_view text);
constexpr std::string_view kImageDictMacro = "$OVM_IMAGEDICT$";

// Text after the last "/" ("12:30.jpg" is a whole name); the whole path when there is none.
std::string LastPathPart(std::string_view path);
// The name shown for an entry's file: the last path part, a trailing ".lnk" cut, the whole
// name when that leaves nothing.
std::string DisplayFileName(std::string_view fileName);
// The folder's display name: its last path part without the trailing "/".
std::string ShellDisplayName(std::string_view path);
// The type description of a file ("JPEG image"); with fallback an unknown type becomes
// "EXT File". Decided by name, as for a file that does not exist.
std::string ShellTypeName(std::string_view path, bool fallback);


// "512 bytes", "1,234 KB", "12.5 MB", "1.25 GB" (thousands separators of the locale).
std::string SizeText(int64_t bytes);
// Short date, and date with time, in the locale's formats; empty before day 1.0.
std::string DateText(TDateTime value);
std::string DateTimeText(TDateTime value);
// The short date, followed by the long time format when the time of day is not midnight.
std::string DateAndTimeOfDayText(TDateTime value);

enum TOVMTruncSide : uint8_t { ovmtsLeft, ovmtsRight, ovmtsMiddle };
// The text as drawn in width pixels: whole when it fits, else as many characters as fit with
// "..." after them (ovmtsLeft, trailing spaces dropped), before them (ovmtsRight) or between its
// beginning and its end (ovmtsMiddle: names that share a long beginning stay apart). Empty when
// not even one character fits.
QString TruncatedText(const QString& text, int width, const QFontMetrics& metrics, TOVMTruncSide side);
