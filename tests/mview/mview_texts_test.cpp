// Entry texts: path parts with the characters Linux allows in names, frame suffixes, macros,
// size texts at the unit boundaries, type names and truncation.
#include "mview/mview_texts.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <unistd.h>

#include "mview/icon_disk_cache.h"
#include "mview/icon_images.h"

namespace {

TEST(MViewTexts, PathPartsAndFrameSuffixes) {
    struct Case {
        const char* path;
        const char* last;
        int frame;
    } cases[] = {
        {"/a/b/c.jpg", "c.jpg", -1},
        {"/a/12:30.jpg", "12:30.jpg", -1},  // ":" is an ordinary character in a name
        {"b.jpg", "b.jpg", -1},
        {"/a/anim.gif::3", "anim.gif::3", 3},
        {"/a/a::b.bmp", "a::b.bmp", -1},  // "::" inside a name is no frame suffix
        {"/a/x.gif::", "x.gif::", -1},
        {"/z.zip/in/dir/", "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LastPathPart(c.path), c.last) << c.path;
        EXPECT_EQ(FrameSuffix(c.path), c.frame) << c.path;
    }
    EXPECT_EQ(WithoutFrameSuffix("/a/anim.gif::12"), "/a/anim.gif");
    EXPECT_EQ(WithoutFrameSuffix("/a/a::b.bmp"), "/a/a::b.bmp");
    EXPECT_EQ(DisplayFileName("/home/u/Photos.LNK"), "Photos");
    EXPECT_EQ(DisplayFileName("/home/u/"), "/home/u/");  // nothing after the slash: the whole name
    EXPECT_EQ(ShellDisplayName("/z.zip/albums/2024/"), "2024");
}

TEST(MViewTexts, MacrosAreRecognisedInAnyCase) {
    EXPECT_EQ(MacroKind("$OVM_FILENAME$"), ovdtFilename);
    EXPECT_EQ(MacroKind("$ovm_fileext$"), ovdtFileExt);
    EXPECT_EQ(MacroKind("$OVM_FILECREATEDATE_AND_SIZE$"), ovdtFileCreateDateAndSize);
    EXPECT_EQ(MacroKind("OVM_FILENAME"), ovdtNone);
    EXPECT_EQ(MacroKind("$OVM_FILENAME"), ovdtNone);
    for (int kind = ovdtFilename; kind <= ovdtFileExt; ++kind)
        EXPECT_EQ(MacroKind(TextMacro(TOVOvantaMViewDefaultText(kind))), kind);
}

TEST(MViewTexts, SizeTextsAtTheUnitBoundaries) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1023, "1,023 bytes"},
        {1024, "1 KB"},
        {10485759, "10,239 KB"},
        {10485760, "10 MB"},
        {13107200, "12.5 MB"},
        {int64_t(1) << 30, "1 GB"},
        {(int64_t(5) << 30) + (int64_t(1) << 28), "5.25 GB"},  // beyond 32 bits
    };
    for (const Case& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(DateText(0.5), "");
    EXPECT_EQ(DateText(45000.75), "3/15/23");
    QLocale::setDefault(QLocale::c());
}

TEST(MViewTexts, TypeNamesFallBackToTheExtension) {
    EXPECT_EQ(ShellTypeName("/a.zip/x.qqq", true), "QQQ File");
    EXPECT_EQ(ShellTypeName("/a.zip/x.qqq", false), "");
    EXPECT_FALSE(ShellTypeName("/a.zip/photo.jpg", true).empty());
    EXPECT_NE(ShellTypeName("/a.zip/photo.jpg", true), "JPG File");  // the MIME database knows JPEG
}

TEST(MViewTexts, TruncationKeepsWhatFitsAndNeverExceedsTheWidth) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QGuiApplication app(argc, argv);  // fonts need the application
    const QFontMetrics metrics{QFont()};
    const QString text = "IMG_20240101_123456 long name.jpg";
    const int full = metrics.horizontalAdvance(text);
    EXPECT_EQ(TruncatedText(text, full, metrics, ovmtsLeft), text);
    for (int width : {full - 1, full / 2, full / 4}) {
        const QString left = TruncatedText(text, width, metrics, ovmtsLeft);
        const QString right = TruncatedText(text, width, metrics, ovmtsRight);
        EXPECT_TRUE(left.endsWith("...")) << width;
        EXPECT_TRUE(text.startsWith(left.chopped(3))) << width;
        EXPECT_TRUE(right.startsWith("...")) << width;
        EXPECT_TRUE(text.endsWith(right.mid(3))) << width;
        EXPECT_LE(metrics.horizontalAdvance(left), width);
        EXPECT_LE(metrics.horizontalAdvance(right), width);
        // The longest prefix that fits, as a plain search finds it.
        QString expected;
        for (int keep = int(text.size()) - 1; keep >= 1 && expected.isEmpty(); --keep) {
            QString part = text.left(keep);
            while (part.endsWith(' ')) part.chop(1);
            if (metrics.horizontalAdvance(part + "...") <= width) expected = part + "...";
        }
        EXPECT_EQ(left, expected) << width;
    }
    EXPECT_EQ(TruncatedText(text, metrics.horizontalAdvance("..."), metrics, ovmtsLeft), "");
    EXPECT_EQ(TruncatedText("trailing   spaces here", metrics.horizontalAdvance("trailing   ..."), metrics, ovmtsLeft),
              "trailing...");
    // In the middle: names that share a long beginning keep their own ends (and extensions).
    const QString a = "a_very_long_file_name_of_the_set_01.jpg", b = "a_very_long_file_name_of_the_set_02.jpg";
    const int narrow = metrics.horizontalAdvance(a) / 2;
    const QString shortA = TruncatedText(a, narrow, metrics, ovmtsMiddle), shortB = TruncatedText(b, narrow, metrics, ovmtsMiddle);
    EXPECT_NE(shortA, shortB);
    EXPECT_TRUE(shortA.startsWith("a_very")) << shortA.toStdString();
    EXPECT_TRUE(shortA.endsWith("01.jpg")) << shortA.toStdString();
    EXPECT_TRUE(shortA.contains("...")) << shortA.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(shortA), narrow);
}


// A comic book without an icon of its own in the theme looks like the archive it is, not like a
// text document.
TEST(MViewTexts, AComicBookHasAnArchivesIconRatherThanADocuments) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QGuiApplication app(argc, argv);
    const QImage zip = FileTypeIcon("photos.zip", 48), comic = FileTypeIcon("story.cbz", 48), text = FileTypeIcon("notes.txt", 48);
    ASSERT_FALSE(zip.isNull());
    EXPECT_EQ(comic, zip);
    EXPECT_NE(comic, text);
}

// An icon is drawn once: afterwards it is read back from the cache folder, the same picture.
TEST(MViewTexts, AnIconIsDrawnOnceAndReadBackFromTheCacheFolder) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QGuiApplication app(argc, argv);
    const std::string icon = "test-icon-" + std::to_string(getpid()) + "/?";  // never drawn before
    int drawn = 0;
    auto draw = [&] {
        ++drawn;
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(10, 200, 30, 255));
        return image;
    };
    const QImage first = CachedIcon(icon, 20, draw);
    const QImage again = CachedIcon(icon, 20, draw);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(again, first);
    CachedIcon(icon, 24, draw);  // another size is another picture
    EXPECT_EQ(drawn, 2);
}

}  // namespace
