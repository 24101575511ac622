// Metadata read by Exiv2 from a picture's bytes: a JPEG whose EXIF, IPTC and XMP were written by
// exiftool gives its summary and every entry; damaged and foreign bytes give a reason, never an
// exception; colour profiles name themselves (version 2 and 4 descriptions).
#include "metadata/picture_metadata.h"

#include <gtest/gtest.h>

#include <QImage>
#include <map>

#include "core/stream.h"
#include "metadata/icc_description.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A JPEG with a camera's facts, written by exiftool.
std::vector<uint8_t> PhotoWithMetadata(const TempDir& dir) {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    picture.save(QString::fromStdString(dir / "photo.jpg"));
    const int status = testsupport::Run(
        "exiftool -q -overwrite_original -Make=Quorvix -Model='Quorvix QX-1' -LensModel='QX 50mm F1.8' "
        "-ExposureTime=1/250 -FNumber=2.8 -FocalLength=50 -ISO=400 '-DateTimeOriginal=2024:05:06 07:08:09' "
        "-GPSLatitude=48.858370 -GPSLatitudeRef=N -GPSLongitude=2.294481 -GPSLongitudeRef=W "
        "-IPTC:Keywords=tower '-XMP-dc:Title=At the tower' photo.jpg",
        dir.Path());
    if (status != 0) return {};
    return Bytes(testsupport::ReadFile(dir / "photo.jpg"));
}

std::map<std::string, std::string> SummaryOf(const TOVPictureMetadata& metadata) {
    std::map<std::string, std::string> fields;
    for (const auto& field : metadata.Summary) fields[field.Name] = field.Value;
    return fields;
}

}  // namespace

TEST(PictureMetadata, ACamerasFactsAreSummedUpAndEveryEntryListed) {
    TempDir dir;
    const std::vector<uint8_t> jpeg = PhotoWithMetadata(dir);
    ASSERT_FALSE(jpeg.empty()) << "exiftool failed";
    // In memory (an archive's entry), by a memory stream, and by the file's name.
    TOVMemoryStream stream(jpeg);
    for (const TOVPictureMetadata& metadata :
         {ReadPictureMetadata(jpeg.data(), jpeg.size(), {64, 48, {}}), ReadPictureMetadataFrom(stream, "", {64, 48, {}}),
          ReadPictureMetadataFile(dir / "photo.jpg", {64, 48, {}})}) {
        EXPECT_EQ(metadata.Error, "");
        const auto fields = SummaryOf(metadata);
        EXPECT_EQ(fields.at("Camera"), "Quorvix QX-1");
        EXPECT_EQ(fields.at("Lens"), "QX 50mm F1.8");
        EXPECT_EQ(fields.at("Exposure"), "1/250 s at F2.8");
        EXPECT_EQ(fields.at("Focal length"), "50.0 mm");
        EXPECT_EQ(fields.at("ISO"), "400");
        EXPECT_EQ(fields.at("Date taken"), "2024:05:06 07:08:09");
        EXPECT_EQ(metadata.DateTaken, "2024:05:06 07:08:09");
        EXPECT_EQ(fields.at("Position"), "48.858370° N, 2.294481° W");
        ASSERT_TRUE(metadata.Position);
        EXPECT_EQ(GeoUri(*metadata.Position), "geo:48.858370,-2.294481");
        EXPECT_EQ(fields.at("Dimensions"), "64 × 48");
        std::map<std::string, std::string> tags;
        for (const auto& tag : metadata.Tags) tags[tag.Name] = tag.Value;
        EXPECT_EQ(tags["Exif.Image.Make"], "Quorvix");
        EXPECT_EQ(tags["Iptc.Application2.Keywords"], "tower");
        EXPECT_EQ(tags["Xmp.dc.title"], "lang=\"x-default\" At the tower");
    }
}

TEST(PictureMetadata, DamagedAndForeignBytesGiveAReasonAndTheReadersFacts) {
    TempDir dir;
    std::vector<uint8_t> jpeg = PhotoWithMetadata(dir);
    ASSERT_FALSE(jpeg.empty());
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 300);
    std::vector<uint8_t> scrambled = jpeg;
    for (size_t i = 30; i < scrambled.size(); i += 7) scrambled[i] ^= 0xA5;
    for (const std::vector<uint8_t>& bytes : {cut, scrambled, Bytes("not a picture at all"), std::vector<uint8_t>{}}) {
        const TOVPictureMetadata metadata = ReadPictureMetadata(bytes.data(), bytes.size(), {10, 20, {}});
        EXPECT_EQ(SummaryOf(metadata)["Dimensions"], "10 × 20");
    }
    EXPECT_NE(ReadPictureMetadata(Bytes("not a picture").data(), 13, {}).Error, "");
}

TEST(PictureMetadata, ColourProfilesNameThemselves) {
    // A profile of one 'desc' tag: version 2 text, or version 4 localised UTF-16.
    auto profile = [](const std::vector<uint8_t>& tag) {
        std::vector<uint8_t> p(132 + 12, 0);
        std::copy_n("acsp", 4, p.begin() + 36);
        p[131] = 1;  // one tag
        std::copy_n("desc", 4, p.begin() + 132);
        const uint32_t offset = uint32_t(p.size()), size = uint32_t(tag.size());
        for (int i = 0; i < 4; ++i) p[136 + i] = uint8_t(offset >> (24 - 8 * i)), p[140 + i] = uint8_t(size >> (24 - 8 * i));
        p.insert(p.end(), tag.begin(), tag.end());
        return p;
    };
    const std::vector<uint8_t> v2 = Bytes(std::string("desc\0\0\0\0\0\0\0\x0c", 12) + "Display P3" + std::string(2, '\0'));
    std::vector<uint8_t> v4 = Bytes("mluc");
    v4.insert(v4.end(), {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12, 'e', 'n', 'U', 'S', 0, 0, 0, 8, 0, 0, 0, 28, 0, 'C', 0, 0xE9, 0, 'r', 0, 'a'});
    const std::vector<uint8_t> p2 = profile(v2), p4 = profile(v4);
    EXPECT_EQ(IccProfileDescription(p2.data(), p2.size()), "Display P3");
    EXPECT_EQ(IccProfileDescription(p4.data(), p4.size()), "C\xC3\xA9ra");
    // Cut anywhere: nothing read past the end.
    for (size_t keep = 0; keep < p2.size(); ++keep) EXPECT_EQ(IccProfileDescription(p2.data(), keep), "");
    // The reader's profile names the picture's colours when its metadata has none.
    EXPECT_EQ(SummaryOf(ReadPictureMetadata(nullptr, 0, {1, 1, p2}))["Colour profile"], "Display P3");
}
