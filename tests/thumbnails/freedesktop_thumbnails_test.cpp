// The desktop's shared thumbnails: URIs and names as file managers make them, size classes,
// what is stored and read back, stale or foreign or damaged thumbnails, and failed writes that
// leave nothing behind.
#include "thumbnails/freedesktop_thumbnails.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/test_support.h"

namespace {

using testsupport::TempDir;

// Written into every source as its modification time, so stored MTime keys can be compared against
// it.
constexpr time_t kFileTime = 1600000000;

// A file with a known modification time.
std::string MakeSource(const TempDir& dir, const std::string& name, time_t mtime = kFileTime) {
    const std::string path = dir / name;
    testsupport::WriteFile(path, "picture bytes");
    // utimensat takes the access time first and the modification time second; both are set to
    // mtime.
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
}

// A picture whose every pixel differs; translucent: the alpha runs 255, 128, 0 along the rows.
std::unique_ptr<TOVBitmap> MakePicture(int width, int height, bool translucent) {
    auto bitmap = std::make_unique<TOVBitmap>();
    bitmap->SetLocation(ovMemory);
    EXPECT_TRUE(bitmap->Allocate(width, height, ov24RGB));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bitmap->ScanLine(y) + 3 * x;
            // Pixel values wrap at 256; for example x = 3, y = 2 gives 30, 40, 105.
            p[0] = uint8_t(10 * x), p[1] = uint8_t(20 * y), p[2] = uint8_t(x + y + 100);
        }
    if (translucent) {
        auto alpha = std::make_unique<TOVBitmap>();
        alpha->SetLocation(ovMemory);
        EXPECT_TRUE(alpha->Allocate(width, height, ov8g));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) alpha->ScanLine(y)[x] = uint8_t(y % 3 == 0 ? 255 : y % 3 == 1 ? 128 : 0);
        bitmap->SetAlphaChannel(std::move(alpha));
    }
    return bitmap;
}

// What a file manager writes: only the two keys the standard requires.
void WriteForeignThumbnail(const std::string& path, int width, int height, const std::string& uri, const std::string& mtime) {
    // ARGB32 filled with an opaque colour, so the image has no real transparency; it carries no
    // size keys.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(200, 100, 50));
    image.setText("Thumb::URI", QString::fromStdString(uri));
    image.setText("Thumb::MTime", QString::fromStdString(mtime));
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
}

TEST(FreedesktopThumbnails, UrisAreEscapedAsTheDesktopEscapesThem) {
    struct Case {
        const char* path;
        const char* uri;
    };
    const Case cases[] = {
        {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
        {"/a b/100%.jpg", "file:///a%20b/100%25.jpg"},
        {"/Fotos/K\xC3\xA4se.jpg", "file:///Fotos/K%C3%A4se.jpg"},
        // GLib leaves the sub-delimiters, ':' and '@' of a path alone; the names must agree.
        {"/x/IMG (1)+copy,2.jpg", "file:///x/IMG%20(1)+copy,2.jpg"},
        {"/x/!$&'*=:@~_-.jpg", "file:///x/!$&'*=:@~_-.jpg"},
        {"/x/a#b?c;d[e].jpg", "file:///x/a%23b%3Fc%3Bd%5Be%5D.jpg"},
        {"/x/\"<>\\^`{|}\x7F\x01.jpg", "file:///x/%22%3C%3E%5C%5E%60%7B%7C%7D%7F%01.jpg"},
    };
    // The cases cover a space and '%' escaped, non-ASCII escaped byte by byte as UTF-8,
    // sub-delimiters with ':' and '@' kept, and '#', '?', ';', brackets, other reserved characters
    // and control bytes escaped.
    for (const Case& c : cases) EXPECT_EQ(TOVFreedesktopThumbnails::UriOf(c.path), c.uri) << c.path;

    // The trailing slash of the root is dropped, as Root shows.
    const TOVFreedesktopThumbnails thumbnails("/cache/thumbnails/");
    EXPECT_EQ(thumbnails.Root(), "/cache/thumbnails");
    const std::string name = "c6ee772d9e49320e97ec29a7eb5b1697.png";
    // Only the folder changes with the size class: 128, 256, 512 and 1024 map to normal, large,
    // x-large and xx-large, and any other size, such as 300, gives an empty path.
    EXPECT_EQ(thumbnails.PathFor("/home/jens/photos/me.png", 128), "/cache/thumbnails/normal/" + name);
    EXPECT_EQ(thumbnails.PathFor("/home/jens/photos/me.png", 256), "/cache/thumbnails/large/" + name);
    EXPECT_EQ(thumbnails.PathFor("/home/jens/photos/me.png", 512), "/cache/thumbnails/x-large/" + name);
    EXPECT_EQ(thumbnails.PathFor("/home/jens/photos/me.png", 1024), "/cache/thumbnails/xx-large/" + name);
    EXPECT_EQ(thumbnails.PathFor("/home/jens/photos/me.png", 300), "");

    EXPECT_TRUE(thumbnails.IsInside("/cache/thumbnails/normal/x.png"));
    // A shared prefix is not enough: "thumbnails-old" is a different folder.
    EXPECT_FALSE(thumbnails.IsInside("/cache/thumbnails-old/x.png"));
    EXPECT_FALSE(thumbnails.IsInside("/cache/x.png"));
}

TEST(FreedesktopThumbnails, SizeClassIsTheSmallestThatCoversTheBox) {
    struct Case {
        int width, height, sizeClass;
    };
    const Case cases[] = {{1, 1, 128},     {128, 100, 128},  {100, 129, 256},   {256, 256, 256},
                          {257, 10, 512},  {512, 300, 512},  {513, 513, 1024},  {10, 1024, 1024},
                          {1025, 10, 0},   {4000, 3000, 0}};
    // The larger side decides: 100 x 129 exceeds 128 and lands in 256, 513 x 513 lands in 1024,
    // and anything past 1024 gets 0, meaning no class.
    for (const Case& c : cases)
        EXPECT_EQ(TOVFreedesktopThumbnails::SizeClassFor(c.width, c.height), c.sizeClass) << c.width << " x " << c.height;
}

TEST(FreedesktopThumbnails, DefaultRootFollowsXdgCacheHome) {
    // HOME and XDG_CACHE_HOME are saved here and restored at the end, so later tests see the
    // original environment; a variable that was unset is left unset.
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    const std::string savedCache = oldCache ? oldCache : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CACHE_HOME", "/var/cache/someone", 1);
    EXPECT_EQ(TOVFreedesktopThumbnails::DefaultRoot(), "/var/cache/someone/thumbnails");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored
    EXPECT_EQ(TOVFreedesktopThumbnails::DefaultRoot(), "/home/someone/.cache/thumbnails");
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(TOVFreedesktopThumbnails::DefaultRoot(), "/home/someone/.cache/thumbnails");
    if (oldCache) ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}

TEST(FreedesktopThumbnails, StoredThumbnailIsFoundAsItWasStored) {
    TempDir dir;
    const TOVFreedesktopThumbnails thumbnails(dir / "cache/thumbnails");
    const std::string source = MakeSource(dir, "photo one.jpg");
    for (const bool translucent : {true, false}) {
        SCOPED_TRACE(translucent ? "translucent" : "opaque");
        const auto picture = MakePicture(7, 5, translucent);
        // Both rounds store to the same path, so the opaque round overwrites the translucent one.
        ASSERT_TRUE(thumbnails.Store(source, 256, *picture, 4000, 3000));

        const std::optional<TOVThumbResult> found = thumbnails.Find(source, 256);
        ASSERT_TRUE(found && found->Bitmap);
        EXPECT_EQ(found->OriginalWidth, 4000);
        EXPECT_EQ(found->OriginalHeight, 3000);
        const TOVBitmap& bitmap = *found->Bitmap;
        ASSERT_EQ(bitmap.PixelFormat(), ov24RGB);
        ASSERT_EQ(bitmap.Width(), 7);
        ASSERT_EQ(bitmap.Height(), 5);
        const TOVBitmap* alpha = bitmap.ExistingAlphaChannel();
        ASSERT_EQ(alpha != nullptr, translucent);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // For the opaque picture every pixel is expected to be fully opaque.
                const uint8_t expectedAlpha = translucent ? picture->ExistingAlphaChannel()->ScanLine(y)[x] : 255;
                if (alpha) {
                    EXPECT_EQ(alpha->ScanLine(y)[x], expectedAlpha) << x << "," << y;
                }
                if (expectedAlpha == 0) continue;  // colour under full transparency is anybody's
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(bitmap.ScanLine(y)[3 * x + c], picture->ScanLine(y)[3 * x + c]) << x << "," << y << "," << c;
            }
        // Nothing else in the class's folder: the temporary was renamed.
        const std::string path = thumbnails.PathFor(source, 256);
        EXPECT_EQ(testsupport::ListFiles(dir / "cache/thumbnails"), std::vector<std::string>{"large/" + path.substr(path.rfind('/') + 1)});
    }
    // A stored thumbnail is found only in its own class.
    EXPECT_FALSE(thumbnails.Find(source, 128)) << "another size class";

    // What other programs read: the keys, and private modes.
    const QImage written(QString::fromStdString(thumbnails.PathFor(source, 256)));
    EXPECT_EQ(written.text("Thumb::URI").toStdString(), TOVFreedesktopThumbnails::UriOf(source));
    // MTime is the source's modification time, and Size is the source's length: "picture bytes" is
    // 13 bytes.
    EXPECT_EQ(written.text("Thumb::MTime"), QString::number(kFileTime));
    EXPECT_EQ(written.text("Thumb::Size"), "13");
    EXPECT_EQ(written.text("Software"), "Quorvix");
    struct stat st {};
    ASSERT_EQ(::stat(thumbnails.PathFor(source, 256).c_str(), &st), 0);
    // The thumbnail file is private to its owner (0600), and so is its class folder (0700).
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "cache/thumbnails/large").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FreedesktopThumbnails, StaleOrMisnamedThumbnailIsNotServed) {
    TempDir dir;
    const TOVFreedesktopThumbnails thumbnails(dir / "thumbnails");
    const std::string source = MakeSource(dir, "a.png");
    const auto picture = MakePicture(4, 4, false);
    ASSERT_TRUE(thumbnails.Store(source, 128, *picture, 40, 40));
    ASSERT_TRUE(thumbnails.Find(source, 128));

    const timespec later[2] = {{kFileTime + 1, 0}, {kFileTime + 1, 0}};
    // The source is now one second newer than the stored MTime, which must reject the thumbnail.
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), later, 0), 0);
    EXPECT_FALSE(thumbnails.Find(source, 128)) << "the file changed since";

    const std::string path = thumbnails.PathFor(source, 128);
    // The path now holds a foreign thumbnail whose MTime matches the changed file but whose URI
    // names another file.
    WriteForeignThumbnail(path, 16, 16, TOVFreedesktopThumbnails::UriOf(source + "x"), std::to_string(kFileTime + 1));
    EXPECT_FALSE(thumbnails.Find(source, 128)) << "the thumbnail of another file";
    WriteForeignThumbnail(path, 16, 16, TOVFreedesktopThumbnails::UriOf(source), "");
    EXPECT_FALSE(thumbnails.Find(source, 128)) << "no MTime";
    // The right URI and the new MTime (kFileTime + 1) are accepted even though another program
    // wrote the file.
    WriteForeignThumbnail(path, 16, 16, TOVFreedesktopThumbnails::UriOf(source), std::to_string(kFileTime + 1));
    EXPECT_TRUE(thumbnails.Find(source, 128));
}

TEST(FreedesktopThumbnails, FileManagersThumbnailIsReadWithoutOriginalSize) {
    TempDir dir;
    const TOVFreedesktopThumbnails thumbnails(dir / "thumbnails");
    const std::string source = MakeSource(dir, "b.jpg");
    // The class folders are made by hand with mode 0700, since no store call creates them here.
    ASSERT_EQ(::mkdir((dir / "thumbnails").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "thumbnails/normal").c_str(), 0700), 0);
    WriteForeignThumbnail(thumbnails.PathFor(source, 128), 128, 96, TOVFreedesktopThumbnails::UriOf(source),
                          std::to_string(kFileTime));

    const std::optional<TOVThumbResult> found = thumbnails.Find(source, 128);
    ASSERT_TRUE(found && found->Bitmap);
    // Without size keys the original size reads as 0 x 0.
    EXPECT_EQ(found->OriginalWidth, 0);
    EXPECT_EQ(found->OriginalHeight, 0);
    EXPECT_EQ(found->Bitmap->Width(), 128);
    EXPECT_EQ(found->Bitmap->Height(), 96);
    EXPECT_EQ(found->Bitmap->ExistingAlphaChannel(), nullptr) << "an alpha channel that is opaque everywhere is none";
    const uint8_t* p = found->Bitmap->ScanLine(50) + 3 * 60;
    // The fill colour (200, 100, 50) comes back as 50, 100, 200, so the bitmap holds the channels
    // in the reverse of QColor's red, green, blue order.
    EXPECT_EQ(p[0], 50);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[2], 200);
}

TEST(FreedesktopThumbnails, DamagedOrOversizedThumbnailIsRefused) {
    TempDir dir;
    const TOVFreedesktopThumbnails thumbnails(dir / "thumbnails");
    const std::string source = MakeSource(dir, "c.jpg");
    const std::string path = thumbnails.PathFor(source, 128);
    const std::string uri = TOVFreedesktopThumbnails::UriOf(source);
    ASSERT_EQ(::mkdir((dir / "thumbnails").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "thumbnails/normal").c_str(), 0700), 0);

    WriteForeignThumbnail(path, 100, 100, uri, std::to_string(kFileTime));
    const std::string good = testsupport::ReadFile(path);
    ASSERT_TRUE(thumbnails.Find(source, 128));

    // The cases are an empty file, plain text, only the first 8 bytes (the length of the PNG
    // signature), a cut-off header area and half a file; each must be refused.
    const std::string garbage[] = {"", "not a picture at all", good.substr(0, 8), good.substr(0, 60), good.substr(0, good.size() / 2)};
    for (const std::string& content : garbage) {
        // Each content replaces the good file at the same path.
        testsupport::WriteFile(path, content);
        EXPECT_FALSE(thumbnails.Find(source, 128)) << content.size() << " bytes";
    }
    // 129 pixels is too wide for the 128 class, even with a valid URI and MTime.
    WriteForeignThumbnail(path, 129, 20, uri, std::to_string(kFileTime));
    EXPECT_FALSE(thumbnails.Find(source, 128)) << "wider than its class";
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // Opening a FIFO for reading in blocking mode waits for a writer, so reading it would also
    // hang this test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(thumbnails.Find(source, 128)) << "a FIFO is never read";
    EXPECT_FALSE(thumbnails.Find(dir / "missing.jpg", 128));
}

TEST(FreedesktopThumbnails, FailedStoreLeavesNothingBehind) {
    TempDir dir;
    const std::string source = MakeSource(dir, "d.jpg");
    const auto picture = MakePicture(8, 8, true);

    testsupport::WriteFile(dir / "plain", "x");
    // The root lies below a regular file, so its folders cannot be made.
    EXPECT_FALSE(TOVFreedesktopThumbnails(dir / "plain/thumbnails").Store(source, 128, *picture, 80, 80)) << "root below a file";

    const TOVFreedesktopThumbnails thumbnails(dir / "thumbnails");
    // The final name taken by a folder that is not empty: the rename fails after the write.
    const std::string path = thumbnails.PathFor(source, 128);
    ASSERT_EQ(::mkdir((dir / "thumbnails").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "thumbnails/normal").c_str(), 0700), 0);
    // A rename of a file onto a folder fails, so the store can only fail after the temporary was
    // written.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    testsupport::WriteFile(path + "/inside", "x");
    EXPECT_FALSE(thumbnails.Store(source, 128, *picture, 80, 80));
    const std::string name = path.substr(dir.Path().size() + 1);
    // ListFiles leaves out folders, so the list shows that only the blocking folder's own file
    // remains and the temporary is gone.
    EXPECT_EQ(testsupport::ListFiles(dir.Path()), (std::vector<std::string>{"d.jpg", "plain", name + "/inside"}));

    EXPECT_FALSE(thumbnails.Store(dir / "missing.jpg", 128, *picture, 80, 80));
    // Refused before anything is written (this file's names are free).
    const std::string other = MakeSource(dir, "e.jpg");
    EXPECT_FALSE(thumbnails.Store(other, 128, *MakePicture(129, 10, false), 80, 80)) << "larger than its class";
    EXPECT_FALSE(thumbnails.Store(other, 256, *MakePicture(10, 257, false), 80, 80)) << "larger than its class";
    EXPECT_FALSE(thumbnails.Store(other, 100, *picture, 80, 80)) << "no such class";
    const std::string inside = MakeSource(dir, "thumbnails/normal/other.png");
    EXPECT_FALSE(thumbnails.Store(inside, 128, *picture, 80, 80)) << "a thumbnail of a thumbnail";
    // large was never made, which ListFiles also reports as empty; normal holds only the blocking
    // folder's file and the source made inside it.
    EXPECT_EQ(testsupport::ListFiles(dir / "thumbnails/large"), std::vector<std::string>{});
    EXPECT_EQ(testsupport::ListFiles(dir / "thumbnails/normal"),
              (std::vector<std::string>{path.substr(path.rfind('/') + 1) + "/inside", "other.png"}));
}

}  // namespace
