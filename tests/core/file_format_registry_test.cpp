/*
 * Tests the file format list: lookup of records by extension, file name and type, which record
 * wins when several match, removal by type, and how the process-wide settings supply the
 * extensions of the ftOTHERWIC record. Each test builds its own list, but the ftOTHERWIC test also
 * changes the shared settings and puts them back at the end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/file_format_registry.h"
#include "core/global_settings.h"

namespace {
// Builds a record with the given type, description and semicolon-separated extension list, and
// hands ownership to the list it is registered with.
std::unique_ptr<TOVFileFormatInfo> Record(TFileType type, const char* description, const char* extensions) {
    auto info = std::make_unique<TOVFileFormatInfo>();
    info->FileType = type;
    info->Description = description;
    info->Extensions = extensions;
    info->Internal = 1;
    return info;
}
}  // namespace

TEST(FileFormatList, LookupsByExtensionIgnoreCaseAndOneLeadingDot) {
    TOVFileFormatList list;
    list.RegisterFileFormat(Record(1, "JPEG Bitmap", "JPG;JPEG;JPE"));
    list.RegisterFileFormat(Record(8292, "Zip Archive", "ZIP;ZIPX;7Z;RAR"));
    // Each spelling must reach the JPEG record: case is ignored and one leading dot is dropped,
    // and "jpe" matches the third entry of "JPG;JPEG;JPE".
    for (const char* ext : {"JPG", ".jpg", "jpg", ".Jpg", "jpe"}) {
        ASSERT_NE(list.FormatInfoOfExt(ext), nullptr) << ext;
        EXPECT_EQ(list.FormatInfoOfExt(ext)->FileType, 1) << ext;
    }
    struct Case {
        const char* name;
        TFileType type;
    };
    // The extension is taken after the last dot of the final path part, so the dot in "/x.d" does
    // not count, and "a.tar.gz" yields 0 because "gz" has no match. The mkv, mp4 and wmv cases
    // resolve to 23 and 22 although neither record registered here lists those extensions.
    for (const Case& c : {Case{"/a/b.ZipX", 8292}, Case{"b.zipx", 8292}, Case{"c.rar", 8292}, Case{"movie.mkv", 23},
                          Case{"clip.MP4", 23}, Case{"old.wmv", 22}, Case{"README", 0}, Case{"/x.d/README", 0},
                          Case{"a.tar.gz", 0}})
        EXPECT_EQ(list.FileTypeOfName(c.name), c.type) << c.name;
}

TEST(FileFormatList, FirstRecordWinsAndRemovalTakesTheFirst) {
    TOVFileFormatList list;
    list.RegisterFileFormat(Record(5, "first", "ABC"));
    list.RegisterFileFormat(Record(5, "second", "ABC;DEF"));
    list.RegisterFileFormat(Record(6, "other", "ABC"));
    EXPECT_EQ(list.FormatInfoOfType(5)->Description, "first");
    EXPECT_EQ(list.FormatInfoOfExt("abc")->Description, "first");
    // Duplicate records are kept: all three stay registered and lookups return the first one in
    // registration order.
    list.UnregisterFileFormat(42);  // not there: nothing changes
    EXPECT_EQ(list.Items().size(), 3u);
    // Only the first record of type 5 is removed, so the "second" record now answers both the type
    // lookup and the "abc" lookup.
    list.UnregisterFileFormat(5);
    EXPECT_EQ(list.FormatInfoOfType(5)->Description, "second");
    EXPECT_EQ(list.FormatInfoOfExt("abc")->Description, "second");
    EXPECT_EQ(list.FormatInfoOfType(7), nullptr);
}

TEST(FileFormatList, ImagingComponentKindsComeFromTheSetting) {
    TOVFileFormatList list;
    list.RegisterFileFormat(Record(ftOTHERWIC, "Other", ""));
    list.RegisterFileFormat(Record(3, "Tagged", "TIF;ABC"));
    // The setting "*.abc;*.def;" becomes "ABC;DEF;": each "*." prefix is dropped, the rest is
    // upper-cased, and the separators are kept.
    GlobalSettings().SetWICFileTypes("*.abc;*.def;");
    EXPECT_EQ(list.FormatInfoOfType(ftOTHERWIC)->Extensions, "ABC;DEF;");
    EXPECT_EQ(list.FileTypeOfExt("ABC"), ftOTHERWIC);  // the setting is asked before the list
    EXPECT_EQ(list.FileTypeOfExt("tif"), 3);
    // The settings object is shared by the whole process, so the value set above is replaced
    // before later tests run.
    GlobalSettings().SetWICFileTypes("-");
}
