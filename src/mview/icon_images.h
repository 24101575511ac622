#pragma once
// Icons of the thumbnail view as images: the icon theme's picture for a file's MIME type or for a
// folder, the built-in broken-picture and blank-document pictures, the "?" placeholder, and the
// small most-recently-used icon cache. Made on the GUI thread (QIcon is GUI-only); the images can
// then be copied anywhere.
#include <QImage>
#include <list>
#include <string>

// When the platform names no icon theme (Xvfb, the offscreen platform), searches the icon folders
// of $XDG_DATA_DIRS and uses Adwaita. Idempotent.
void EnsureIconTheme();

// The theme's icon for the file's type (by name), else the type's generic icon, else the
// built-in document picture; size x size pixels, never empty. GUI thread.
QImage FileTypeIcon(const std::string& fileName, int size);
QImage FolderIcon(int size);
// Whether the name alone says the entry is no picture (a video, a text, an archive): it gets its
// type's icon and is never read for a thumbnail. Picture names, and names that say nothing (no
// extension, or one nobody knows), are read. GUI thread.
bool NameSaysNotAPicture(const std::string& fileName);
// Loads the icon theme's index and the common icons once, so that the first paint of a view
// does not wait for them (GUI thread, at start-up).
void WarmUpIcons();

// The built-in 180 x 240 pictures.
const QImage& BrokenPictureImage();
const QImage& BlankDocumentImage();
// White, with a bold blue "?" over a grey copy offset by 3 pixels.
QImage QuestionImage(int width, int height);

// Up to 50 icons by upper-case key, most recently used first.
class TOVCachedIconList {
public:
    static constexpr int kCapacity = 50;
    // Null image when absent; a hit moves the icon to the front.
    QImage Find(const std::string& key);
    void Add(const std::string& key, const QImage& icon);
    void Clear() { items_.clear(); }
    int Count() const { return int(items_.size()); }

private:
    struct TOVCachedIcon {
        std::string Key;
        QImage Icon;
    };
    std::list<TOVCachedIcon> items_;
};

// The cache key of a file's icon: its extension, upper case, and the suffix ("~I" after a load,
// "~F" while one is pending). Empty for names the cache never holds (.exe, .lnk, .ico).
std::string IconCacheKey(const std::string& fileName, const char* suffix);
