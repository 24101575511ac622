#include "thumbnails/freedesktop_thumbnails.h"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/special_folders.h"

namespace {

// Qt turns a PNG quality of 80 into zlib level 1.
constexpr int kPngQuality = 80;

struct TSizeClass {
    int Edge;
    const char* Folder;
};
constexpr TSizeClass kSizeClasses[] = {{128, "normal"}, {256, "large"}, {512, "x-large"}, {1024, "xx-large"}};

const char* FolderOf(int sizeClass) {
    for (const TSizeClass& c : kSizeClasses)
        if (c.Edge == sizeClass) return c.Folder;
    return nullptr;
}

// A 1024 x 1024 RGBA picture stored without any compression is about 4 MiB; a file far beyond
// that is not a thumbnail and is not read into memory.
constexpr off_t kMaxThumbnailFile = 32 << 20;
// Larger than any picture a reader of ours would open: an Image::Width beyond it is garbage.
constexpr long long kMaxOriginalSide = 1 << 20;

// Characters GLib leaves as they are in the path of a file URI (RFC 3986 pchar and '/', less ';').
// The name of a thumbnail is the MD5 of the exact URI text, so ours must be the one the desktop's
// file managers write, or neither side would find the other's thumbnails.
bool StaysInUri(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '/':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case '=':
    case ':': case '@':
        return true;
    default:
        return false;
    }
}

// The file's modification time in whole seconds and its size; false when it cannot be had.
bool StatFile(const std::string& path, long long& mtime, long long& size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    mtime = (long long)st.st_mtim.tv_sec;
    size = (long long)st.st_size;
    return true;
}

// A regular file of bounded size, whole; a FIFO or a device under a thumbnail's name is never
// opened for reading (it could block for ever).
bool ReadSmallFile(const std::string& path, QByteArray& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxThumbnailFile;
    if (ok) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        bytes.resize(done);
        ok = done > 0;
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// mkdir -p; the folders made are private (the thumbnails tell which files the user looked at).
bool MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ParseInteger(const QString& text, long long& value) {
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

// The thumbnail's pixels as 24-bit rows (blue first) and, only when some pixel is not opaque,
// an 8-bit alpha channel.
std::shared_ptr<TOVBitmap> BitmapOf(const QImage& image) {
    const bool withAlpha = image.hasAlphaChannel();
    const QImage source = image.convertToFormat(withAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (source.isNull()) return nullptr;
    const int width = source.width(), height = source.height();
    bool translucent = false;
    if (withAlpha)
        for (int y = 0; y < height && !translucent; ++y) {
            const uchar* s = source.constScanLine(y);
            for (int x = 0; x < width; ++x)
                if (s[4 * x + 3] != 255) {
                    translucent = true;
                    break;
                }
        }

    auto bitmap = std::make_shared<TOVBitmap>();
    bitmap->SetLocation(ovMemory);
    if (!bitmap->Allocate(width, height, ov24RGB)) return nullptr;
    std::unique_ptr<TOVBitmap> alpha;
    if (translucent) {
        alpha = std::make_unique<TOVBitmap>();
        alpha->SetLocation(ovMemory);
        if (!alpha->Allocate(width, height, ov8g)) return nullptr;
    }
    const int depth = withAlpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        const uchar* s = source.constScanLine(y);
        uint8_t* d = bitmap->ScanLine(y);
        uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        for (int x = 0; x < width; ++x) {
            d[3 * x] = s[depth * x + 2];
            d[3 * x + 1] = s[depth * x + 1];
            d[3 * x + 2] = s[depth * x];
            if (a) a[x] = s[depth * x + 3];
        }
    }
    if (alpha) bitmap->SetAlphaChannel(std::move(alpha));
    return bitmap;
}

// The bitmap as a QImage the PNG writer takes: RGB, or RGBA when it has an alpha channel.
QImage ImageOf(const TOVBitmap& input) {
    const TOVBitmap* bitmap = &input;
    TOVBitmap converted;
    if (input.PixelFormat() != ov24RGB) {
        converted.SetLocation(ovMemory);
        converted.Assign(input);
        if (!converted.SetPixelFormat(ov24RGB)) return QImage();
        bitmap = &converted;
    }
    const TOVBitmap* alpha = input.ExistingAlphaChannel();
    if (alpha && (alpha->PixelFormat() != ov8g || alpha->Width() != input.Width() || alpha->Height() != input.Height()))
        alpha = nullptr;
    QImage image(bitmap->Width(), bitmap->Height(), alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull()) return image;
    const int depth = alpha ? 4 : 3;
    for (int y = 0; y < bitmap->Height(); ++y) {
        const uint8_t* s = bitmap->ScanLine(y);
        const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        uchar* d = image.scanLine(y);
        for (int x = 0; x < bitmap->Width(); ++x) {
            d[depth * x] = s[3 * x + 2];
            d[depth * x + 1] = s[3 * x + 1];
            d[depth * x + 2] = s[3 * x];
            if (a) d[depth * x + 3] = a[x];
        }
    }
    return image;
}

}  // namespace

TOVFreedesktopThumbnails::TOVFreedesktopThumbnails(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string TOVFreedesktopThumbnails::DefaultRoot() {
    const std::string cache = UserCacheFolder();
    return cache.empty() ? std::string() : cache + "/thumbnails";
}

int TOVFreedesktopThumbnails::SizeClassFor(int boxWidth, int boxHeight) {
    const int side = std::max(boxWidth, boxHeight);
    for (const TSizeClass& c : kSizeClasses)
        if (side <= c.Edge) return c.Edge;
    return 0;
}

std::string TOVFreedesktopThumbnails::UriOf(const std::string& absolutePath) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + absolutePath.size() * 3);
    for (const char ch : absolutePath) {
        const auto c = static_cast<unsigned char>(ch);
        if (StaysInUri(c)) {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string TOVFreedesktopThumbnails::PathFor(const std::string& absolutePath, int sizeClass) const {
    const char* folder = FolderOf(sizeClass);
    if (!folder) return std::string();
    const std::string uri = UriOf(absolutePath);
    const QByteArray md5 = QCryptographicHash::hash(QByteArrayView(uri.data(), qsizetype(uri.size())), QCryptographicHash::Md5).toHex();
    return root_ + "/" + folder + "/" + md5.toStdString() + ".png";
}

bool TOVFreedesktopThumbnails::IsInside(const std::string& absolutePath) const {
    if (root_.empty()) return false;
    const std::string prefix = root_ == "/" ? root_ : root_ + "/";
    return absolutePath == root_ || absolutePath.compare(0, prefix.size(), prefix) == 0;
}

std::optional<TOVFreedesktopThumbnails::TFileStamp> TOVFreedesktopThumbnails::StampOf(const std::string& path) {
    TFileStamp stamp;
    if (!StatFile(path, stamp.MTime, stamp.Size)) return std::nullopt;
    return stamp;
}

std::optional<TOVThumbResult> TOVFreedesktopThumbnails::Find(const std::string& absolutePath, int sizeClass) const {
    const std::string thumbnailPath = PathFor(absolutePath, sizeClass);
    if (thumbnailPath.empty() || IsInside(absolutePath)) return std::nullopt;
    long long mtime = 0, size = 0;
    if (!StatFile(absolutePath, mtime, size)) return std::nullopt;
    QByteArray bytes;
    if (!ReadSmallFile(thumbnailPath, bytes) || !bytes.startsWith("\x89PNG\r\n\x1a\n")) return std::nullopt;

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The header tells the size before any pixel is decoded: a thumbnail larger than its class
    // is damaged or not one of the desktop's.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > sizeClass || declared.height() > sizeClass) return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull() || image.width() > sizeClass || image.height() > sizeClass) return std::nullopt;

    long long storedMTime = 0, storedSize = 0;
    if (image.text(QStringLiteral("Thumb::URI")).toStdString() != UriOf(absolutePath) ||
        !ParseInteger(image.text(QStringLiteral("Thumb::MTime")), storedMTime) || storedMTime != mtime)
        return std::nullopt;
    // Optional in the standard; when there, a file rewritten within the same second shows in it.
    const QString sizeText = image.text(QStringLiteral("Thumb::Size"));
    if (!sizeText.isEmpty() && (!ParseInteger(sizeText, storedSize) || storedSize != size)) return std::nullopt;

    TOVThumbResult result;
    result.Bitmap = BitmapOf(image);
    if (!result.Bitmap) return std::nullopt;
    long long width = 0, height = 0;
    if (ParseInteger(image.text(QStringLiteral("Thumb::Image::Width")), width) &&
        ParseInteger(image.text(QStringLiteral("Thumb::Image::Height")), height) && width > 0 && height > 0 &&
        width <= kMaxOriginalSide && height <= kMaxOriginalSide) {
        result.OriginalWidth = int(width);
        result.OriginalHeight = int(height);
    }
    return result;
}

bool TOVFreedesktopThumbnails::Store(const std::string& absolutePath, int sizeClass, const TOVBitmap& thumbnail,
                                     int originalWidth, int originalHeight, std::optional<TFileStamp> stamp) const {
    const char* folderName = FolderOf(sizeClass);
    if (!folderName || absolutePath.empty() || absolutePath[0] != '/' || IsInside(absolutePath)) return false;
    if (thumbnail.IsEmpty() || thumbnail.Width() > sizeClass || thumbnail.Height() > sizeClass) return false;
    if (!stamp) stamp = StampOf(absolutePath);
    if (!stamp) return false;
    const long long mtime = stamp->MTime, size = stamp->Size;

    QImage image = ImageOf(thumbnail);
    if (image.isNull()) return false;
    image.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(UriOf(absolutePath)));
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    image.setText(QStringLiteral("Thumb::Size"), QString::number(size));
    if (originalWidth > 0 && originalHeight > 0) {
        image.setText(QStringLiteral("Thumb::Image::Width"), QString::number(originalWidth));
        image.setText(QStringLiteral("Thumb::Image::Height"), QString::number(originalHeight));
    }
    image.setText(QStringLiteral("Software"), QStringLiteral("Quorvix"));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // zlib's fast end: written while the next thumbnails are made, on the same cores.
        if (!image.save(&buffer, "PNG", kPngQuality)) return false;
    }

    const std::string folder = root_ + "/" + folderName;
    if (!MakeFolders(folder)) return false;
    const std::string finalPath = PathFor(absolutePath, sizeClass);
    // A reader never sees a half-written thumbnail: the rename puts the whole file in place.
    std::string temporary = finalPath + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, png);
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), finalPath.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}
