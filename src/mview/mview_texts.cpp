/*
 * Builds the texts shown for thumbnail entries. It maps the macro literals to their text kinds
 * both ways and derives display, folder and type names from paths. It formats sizes and dates with
 * the current locale, and shortens a text to a pixel width with an ellipsis. Dates arrive as
 * TDateTime day counts and are converted through ToQDateTime.
 */
#include "mview/mview_texts.h"

#include <QRegularExpression>

#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QMimeDatabase>
#include <array>
#include <cmath>

#include "core/string_utils.h"

namespace {

// Indexed by the text kind, 0 to 14; index 0 is the empty literal and matches nothing.
constexpr std::array<const char*, 15> kMacros = {
    "",
    "$OVM_FILENAME$",
    "$OVM_FILENAMENOEXT$",
    "$OVM_FILEPATH$",
    "$OVM_IMAGE_DIMENSIONS$",
    "$OVM_IMAGE_DIM_AND_SIZE$",
    "$OVM_FILESIZE$",
    "$OVM_FILECREATEDATE$",
    "$OVM_FILECREATEDATETIME$",
    "$OVM_FILECREATEDATE_AND_SIZE$",
    "$OVM_FILEEDITDATE$",
    "$OVM_FILEEDITDATETIME$",
    "$OVM_FILEEDITDATE_AND_SIZE$",
    "$OVM_FILETYPE$",
    "$OVM_FILEEXT$",
};

// TDateTime counts days from 1899-12-30 with the time as the fraction, so 1.5 is 1899-12-31 12:00,
// in local time. floor keeps the whole day and a non-negative fraction for negative values too.
QDateTime ToQDateTime(TDateTime value) {
    const double days = std::floor(value);
    const QDate date = QDate(1899, 12, 30).addDays(qint64(days));
    const qint64 ms = qint64(std::llround((value - days) * 86400000.0));
    return QDateTime(date, QTime(0, 0)).addMSecs(ms);
}

}  // namespace

const char* TextMacro(TOVOvantaMViewDefaultText kind) {
    // Kinds past the table (the layer kinds, Custom) return "".
    return size_t(kind) < kMacros.size() ? kMacros[kind] : "";
}

TOVOvantaMViewDefaultText MacroKind(std::string_view text) {
    // Texts too short or not starting with '$' are rejected without scanning; the scan starts at
    // 1, so the empty literal never matches.
    if (text.size() < 3 || text[0] != '$') return ovdtNone;
    for (size_t k = 1; k < kMacros.size(); ++k)
        if (ov::SameTextAscii(text, kMacros[k])) return TOVOvantaMViewDefaultText(k);
    return ovdtNone;
}

std::string LastPathPart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DisplayFileName(std::string_view fileName) {
    std::string name = LastPathPart(fileName);
    // The ".lnk" test ignores case: "a/b.LNK" gives "b".
    if (name.size() >= 4 && ov::SameTextAscii(std::string_view(name).substr(name.size() - 4), ".lnk"))
        name.resize(name.size() - 4);
    // A path ending in "/" or a name that is only ".lnk" leaves nothing, so the whole input is
    // returned.
    return name.empty() ? std::string(fileName) : name;
}

std::string ShellDisplayName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return LastPathPart(path);
}

std::string ShellTypeName(std::string_view path, bool fallback) {
    // Built once and shared by every call.
    static const QMimeDatabase database;
    const QString name = QString::fromUtf8(path.data(), qsizetype(path.size()));
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The generic default type counts as unknown, the same as no match.
    if (type.isValid() && !type.isDefault()) return type.comment().toStdString();
    if (!fallback) return {};
    std::string ext = ov::ExtractFileExt(path);
    if (!ext.empty()) ext.erase(0, 1);
    // "x.abc" with an unknown type gives "ABC File"; a name without an extension gives " File".
    return ov::AsciiUpperCase(ext) + " File";
}

std::string SizeText(int64_t bytes) {
    const QLocale locale;
    if (bytes < 1024) return (locale.toString(qlonglong(bytes)) + " bytes").toStdString();
    // Below 10 MiB sizes are whole kilobytes, truncated: 1536 bytes gives "1 KB".
    if (bytes < 10485760) return (locale.toString(qlonglong(bytes / 1024)) + " KB").toStdString();
    const bool giga = bytes >= (int64_t(1) << 30);
    const double value = double(bytes) / (giga ? double(int64_t(1) << 30) : 1048576.0);
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    // Trailing zeros are trimmed only when there is a decimal point, so a whole number keeps its
    // zeros. For example, 13107200 bytes gives "12.50" and then "12.5 MB", and 2 GiB gives "2 GB".
    if (text.contains(point)) {
        while (text.endsWith('0')) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return (text + (giga ? " GB" : " MB")).toStdString();
}

std::string DateText(TDateTime value) {
    // Day 0 and earlier (an unknown date) give an empty text.
    if (value < 1.0) return {};
    return QLocale().toString(ToQDateTime(value).date(), QLocale::ShortFormat).toStdString();
}

std::string DateTimeText(TDateTime value) {
    if (value < 1.0) return {};
    return QLocale().toString(ToQDateTime(value), QLocale::ShortFormat).toStdString();
}

// No zero guard here: day 0 is formatted as its date.
std::string DateAndTimeOfDayText(TDateTime value) {
    const QDateTime moment = ToQDateTime(value);
    const QLocale locale;
    QString text = locale.toString(moment.date(), QLocale::ShortFormat);
    if (moment.time() != QTime(0, 0)) {
        // Local time with seconds, without the zone's name (the long format ends in "UTC" or "CET").
        QString format = locale.timeFormat(QLocale::LongFormat);
        // Drops the zone field and the spaces before it from the locale's long time format.
        format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
        text += " " + locale.toString(moment.time(), format.trimmed());
    }
    return text.toStdString();
}

QString TruncatedText(const QString& text, int width, const QFontMetrics& metrics, TOVMTruncSide side) {
    // A width of zero or less leaves nothing to draw.
    if (width <= 0) return {};
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis = "...";
    auto candidate = [&](int keep) {
        if (side == ovmtsRight) return ellipsis + text.right(keep);
        // The beginning gets the extra character for an odd count: keep 5 gives 3 characters,
        // "...", then 2.
        if (side == ovmtsMiddle) return text.left((keep + 1) / 2) + ellipsis + text.right(keep / 2);
        QString part = text.left(keep);
        while (part.endsWith(' ')) part.chop(1);
        return part + ellipsis;
    };
    // Widths grow with the characters kept: the longest that fits is found by halving.
    int lo = 1, hi = int(text.size()) - 1, best = 0;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (metrics.horizontalAdvance(candidate(mid)) <= width)
            best = mid, lo = mid + 1;
        else
            hi = mid - 1;
    }
    // When not even one character fits beside the ellipsis, the result is empty.
    return best == 0 ? QString() : candidate(best);
}
