/*
 * Builds the icon images of the thumbnail view. Theme icons are tried by a list of candidate
 * names, each rendered into a transparent square and skipped when it comes out fully transparent.
 * FileTypeIcon and FolderIcon pass that drawing to CachedIcon, so a copy already on disk is used
 * when there is one. The built-in document pictures are drawn once into function statics and serve
 * as the last fallbacks. NameSaysNotAPicture memoizes its answer per lower-case extension, and
 * TOVCachedIconList keeps a short list ordered by last use.
 */
#include "mview/icon_images.h"

#include <QFont>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cstdlib>
#include <unordered_map>

#include "archive/archive_path.h"
#include "core/file_format_registry.h"
#include "core/string_utils.h"
#include "mview/icon_disk_cache.h"

// A static flag makes the body run once per process. A platform theme that is neither empty nor
// "hicolor" is kept as it is. Otherwise the icons subfolder of each folder in XDG_DATA_DIRS is
// added to the search paths, skipping any already present, and the two standard share folders are
// used when that variable is unset or empty. The fallback theme is named only after that.
void EnsureIconTheme() {
    static bool done = false;
    if (done) return;
    done = true;
    const QString current = QIcon::themeName();
    if (!current.isEmpty() && current != "hicolor") return;
    QStringList paths = QIcon::themeSearchPaths();
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const QString list = dirs && *dirs ? QString::fromLocal8Bit(dirs) : QString("/usr/local/share:/usr/share");
    for (const QString& dir : list.split(':', Qt::SkipEmptyParts)) {
        const QString icons = dir + "/icons";
        if (!paths.contains(icons)) paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName("Adwaita");
}

namespace {

QImage Render(const QIcon& icon, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The image starts transparent, so parts the icon leaves unpainted stay see-through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(0, 0, size, size));
    return image;
}

// Samples every second pixel of every second row and reports blank only when every sample has zero
// alpha. A theme icon that exists by name but draws nothing therefore counts as missing. It reads
// the pixels as QRgb, which the 32-bit format Render makes allows.
bool Blank(const QImage& image) {
    for (int y = 0; y < image.height(); y += 2) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 2)
            if (qAlpha(line[x]) != 0) return false;
    }
    return true;
}

// Tries the names in order and skips empty names, names the theme lacks and icons that render
// blank; the first that draws wins. It returns a null image when none does, and the callers then
// use a built-in picture.
QImage ThemeIcon(const QStringList& names, int size) {
    EnsureIconTheme();
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        const QIcon icon = QIcon::fromTheme(name);
        if (icon.isNull()) continue;
        QImage image = Render(icon, size);
        if (!Blank(image)) return image;
    }
    return {};
}

// Scales the picture to fit size x size, keeping its aspect ratio, and centres it on a transparent
// square. For example, the 180 x 240 document at size 96 becomes 72 x 96 and is drawn at x 12, y
// 0.
QImage FittedBuiltIn(const QImage& picture, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QImage scaled = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&image);
    painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    return image;
}

// A sheet of paper with a folded corner.
QImage DocumentPicture(bool broken) {
    QImage image(180, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    sheet.moveTo(20, 10);
    sheet.lineTo(120, 10);
    sheet.lineTo(160, 50);
    sheet.lineTo(160, 230);
    sheet.lineTo(20, 230);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(120, 120, 120), 4));
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);
    // The grey triangle, drawn after the sheet, fills the cut corner between (120, 10) and (160,
    // 50).
    painter.setBrush(QColor(220, 220, 220));
    painter.drawPolygon(QPolygon({QPoint(120, 10), QPoint(120, 50), QPoint(160, 50)}));
    if (broken) {
        // A landscape torn in two.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(120, 170, 220));
        painter.drawRect(40, 80, 100, 90);
        painter.setBrush(QColor(90, 160, 90));
        painter.drawPolygon(QPolygon({QPoint(40, 170), QPoint(75, 120), QPoint(105, 150), QPoint(140, 110), QPoint(140, 170)}));
        // The red zigzag runs from above the scene's top edge (y 75) to below its bottom edge (y
        // 175), so it crosses the whole scene.
        painter.setPen(QPen(QColor(200, 40, 40), 8));
        painter.drawLine(95, 75, 80, 125);
        painter.drawLine(80, 125, 100, 175);
    }
    return image;
}

}  // namespace

// The MIME type is matched by extension only, so the file is never read. The cache name is the
// type's name, with "+archive" added for archive paths, so the two are cached apart. Both
// candidate lists end in generic names, and the blank document fitted to size is the last resort,
// so the result is never null.
QImage FileTypeIcon(const std::string& fileName, int size) {
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
    // A comic book or an e-book is an archive underneath: without an icon of its own it looks like
    // one, not like a text document.
    const bool archive = IsArchivePath(ov::ExtractFileName(fileName), false);
    return CachedIcon(type.name().toStdString() + (archive ? "+archive" : ""), size, [&] {
        QImage image = archive ? ThemeIcon({type.iconName(), "package-x-generic", "application-x-archive",
                                            type.genericIconName(), "application-x-generic"},
                                           size)
                               : ThemeIcon({type.iconName(), type.genericIconName(), "text-x-generic", "application-x-generic"}, size);
        return image.isNull() ? FittedBuiltIn(BlankDocumentImage(), size) : image;
    });
}

// Answers are memoized by lower-case extension for the life of the process; a name with no
// extension is always read. The ZIP kind is never a picture, and a registered kind with no format
// entry or no reader is not one either.
bool NameSaysNotAPicture(const std::string& fileName) {
    std::string extension = ov::AsciiLowerCase(ov::ExtractFileExt(fileName));
    if (extension.empty()) return false;
    static std::unordered_map<std::string, bool> known;  // by extension; GUI thread
    const auto found = known.find(extension);
    if (found != known.end()) return found->second;
    bool notPicture = false;
    const TFileType kind = FileTypeOfExt(extension);
    if (kind == ftZIP) {
        notPicture = true;  // an archive inside the archive is never opened
    } else if (kind != 0) {
        const TOVFileFormatInfo* info = FormatInfoOfType(kind);
        notPicture = !info || !info->ReadProc;  // a kind that is known but never decoded (videos)
    } else {
        static const QMimeDatabase database;
        const QMimeType type = database.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
        notPicture = !type.isDefault() && !type.name().startsWith(QLatin1String("image/"));
    }
    known.emplace(std::move(extension), notPicture);
    return notPicture;
}

// When neither theme name draws, CachedIcon stores nothing and this plain folder is drawn on each
// call. At size 96 its body is 86.4 x 62.4 at (4.8, 24), and its tab is 38.4 x 11.52 at (4.8,
// 14.4).
QImage FolderIcon(int size) {
    QImage image = CachedIcon("folder", size, [size] { return ThemeIcon({"folder", "inode-directory"}, size); });
    if (!image.isNull()) return image;
    image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(QColor(230, 190, 90));
    painter.setPen(QColor(160, 120, 40));
    painter.drawRect(QRectF(size * 0.05, size * 0.25, size * 0.9, size * 0.65));
    painter.drawRect(QRectF(size * 0.05, size * 0.15, size * 0.4, size * 0.12));
    return image;
}

// Calls each builder once and discards the results. The four sample names cover picture, text and
// archive types at 96 pixels, which loads the theme and writes those icons to the disk cache; the
// built-in statics are drawn here as well.
void WarmUpIcons() {
    for (const char* name : {"a.jpg", "a.png", "a.txt", "a.zip"}) FileTypeIcon(name, 96);
    FolderIcon(96);
    BrokenPictureImage();
    BlankDocumentImage();
}

// Drawn on first use and kept for the process; every caller gets a reference to the same image.
const QImage& BrokenPictureImage() {
    static const QImage image = DocumentPicture(true);
    return image;
}

const QImage& BlankDocumentImage() {
    static const QImage image = DocumentPicture(false);
    return image;
}

// Both sides are clamped to at least 1 pixel and the font to at least 6 pixels. Otherwise the
// glyph is two thirds of the shorter side; for example, 90 x 120 gives 60 pixels. The grey copy is
// drawn first so the blue one lies on top.
QImage QuestionImage(int width, int height) {
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("Arial");
    font.setBold(true);
    font.setPixelSize(std::max(6, std::min(width, height) * 2 / 3));
    painter.setFont(font);
    const QRect area(0, 0, image.width(), image.height());
    painter.setPen(QColor(128, 128, 128));
    painter.drawText(area.translated(3, 3), Qt::AlignCenter, "?");
    painter.setPen(Qt::blue);
    painter.drawText(area, Qt::AlignCenter, "?");
    return image;
}

// A linear search. On a hit, splice moves the node to the front without copying it, so the list
// stays ordered by last use and the oldest icon is at the back.
QImage TOVCachedIconList::Find(const std::string& key) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->Key != key) continue;
        items_.splice(items_.begin(), items_, it);
        return items_.front().Icon;
    }
    return {};
}

// An empty key is ignored, which matches IconCacheKey's empty result. An existing entry with the
// same key is removed first so that each key appears once. The new entry goes to the front, and
// the oldest entries are dropped beyond kCapacity.
void TOVCachedIconList::Add(const std::string& key, const QImage& icon) {
    if (key.empty()) return;
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->Key == key) {
            items_.erase(it);
            break;
        }
    items_.push_front({key, icon});
    while (int(items_.size()) > kCapacity) items_.pop_back();
}

// The extension keeps its dot, so "photo.jpg" with "~I" gives ".JPG~I".
std::string IconCacheKey(const std::string& fileName, const char* suffix) {
    const std::string ext = ov::AsciiUpperCase(ov::ExtractFileExt(fileName));
    if (ext == ".EXE" || ext == ".LNK" || ext == ".ICO") return {};
    return ext + suffix;
}
