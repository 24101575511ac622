/*
 * Reads a picture's metadata through Exiv2 from memory, a file or a stream, catching the standard
 * exceptions Exiv2 throws so a caller gets what could be read plus a reason. Each public entry
 * runs the one-time Exiv2 setup first; Read then loads the metadata, builds the summary from EXIF
 * and the reader's facts, and lists EXIF, IPTC and XMP entries under one shared cap. When the
 * picture cannot even be opened, NoneReadable still summarises the facts alone. The position text
 * and the geo URI share one locale-independent number format.
 */
#include "metadata/picture_metadata.h"

#include <exiv2/exiv2.hpp>

#include <charconv>
#include <climits>
#include <cmath>
#include <mutex>

#include "core/stream.h"
#include "metadata/icc_description.h"

namespace {

// Beyond these, a list is cut: maker notes can hold thousands of entries and long binary values.
constexpr size_t kMaxTags = 4000;
// Counted in bytes of the printed text, not in characters.
constexpr size_t kMaxValueChars = 300;
// A stream neither in memory nor a file is copied for Exiv2 up to this size.
constexpr int64_t kMaxCopiedBytes = int64_t(256) << 20;

// Serialises the XMP toolkit across threads through LockXmp, the callback handed to
// XmpParser::initialize.
std::mutex xmpLock;

// Exiv2 calls this with true to take the lock and false to release it; the data pointer is the
// nullptr given at initialisation.
void LockXmp(void*, bool lock) {
    if (lock) xmpLock.lock();
    else xmpLock.unlock();
}

// Exiv2's XMP toolkit keeps global state: set up once, with a lock for threads; its warnings
// stay off the standard error.
void PrepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(LockXmp, nullptr);
#ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF(true);  // HEIF, AVIF, CR3 and JPEG XL containers
#endif
    });
}

// Shortens to kMaxValueChars plus an ellipsis and flattens line breaks and tabs so each value fits
// one row.
std::string Cut(std::string text) {
    if (text.size() > kMaxValueChars) text = text.substr(0, kMaxValueChars) + "…";
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

// The cap counts the whole tags vector, which the EXIF, IPTC and XMP calls share, so later groups
// may get no entries; one entry that fails to print gets a placeholder instead of ending the list.
template <typename Data>
void AddTags(const Data& data, std::vector<TOVPictureMetadata::TField>& tags) {
    for (const auto& datum : data) {
        if (tags.size() >= kMaxTags) return;
        std::string value;
        try {
            value = datum.print();
        } catch (const std::exception&) {
            value = "(cannot be shown)";
        }
        tags.push_back({datum.key(), Cut(value)});
    }
}

// Passing the EXIF data lets Exiv2's print use other tags to interpret the value; an absent entry
// or a printing failure gives empty text.
std::string Printed(const Exiv2::ExifData& exif, Exiv2::ExifData::const_iterator it) {
    if (it == exif.end()) return {};
    try {
        return Cut(it->print(&exif));
    } catch (const std::exception&) {
        return {};
    }
}

// The raw stored string, unlike Printed's interpreted one.
std::string Text(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : Cut(it->toString());
}

// Degrees from three rationals (degrees, minutes, seconds) and a reference letter.
std::optional<double> Coordinate(const Exiv2::ExifData& exif, const char* key, const char* refKey, char negative) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() < 3) return std::nullopt;
    double value = 0, scale = 1;
    // Each term divides by 60 more than the last: 48/1, 51/1, 30/1 give 48 + 0.85 + 0.008333 =
    // 48.858333.
    for (long i = 0; i < 3; ++i, scale *= 60) {
        const Exiv2::Rational r = it->toRational(i);
        if (r.second == 0) return std::nullopt;
        value += double(r.first) / r.second / scale;
    }
    const std::string ref = Text(exif, refKey);
    // An 'S' or 'W' reference negates the value; a missing reference leaves it positive.
    if (!ref.empty() && ref[0] == negative) value = -value;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

void Summarise(const Exiv2::ExifData& exif, Exiv2::Image* image, const TOVPictureFacts& facts,
               TOVPictureMetadata& out) {
    // Empty values are skipped, so the summary holds only what is known.
    auto add = [&out](const char* name, const std::string& value) {
        if (!value.empty()) out.Summary.push_back({name, value});
    };
    const std::string make = Printed(exif, Exiv2::make(exif)), model = Printed(exif, Exiv2::model(exif));
    // Many cameras repeat the maker in the model's name.
    add("Camera", model.rfind(make, 0) == 0 ? model : make.empty() ? model : model.empty() ? make : make + " " + model);
    add("Lens", Printed(exif, Exiv2::lensName(exif)));
    const std::string time = Printed(exif, Exiv2::exposureTime(exif)), aperture = Printed(exif, Exiv2::fNumber(exif));
    add("Exposure", time.empty() ? aperture : aperture.empty() ? time : time + " at " + aperture);
    add("Focal length", Printed(exif, Exiv2::focalLength(exif)));
    add("ISO", Printed(exif, Exiv2::isoSpeed(exif)));
    // DateTaken keeps the raw EXIF string; Exiv2's printed date lookup is used for the summary
    // only when that tag is missing.
    const auto taken = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    if (taken != exif.end()) out.DateTaken = Cut(taken->toString());
    add("Date taken", out.DateTaken.empty() ? Printed(exif, Exiv2::dateTimeOriginal(exif)) : out.DateTaken);
    const auto latitude = Coordinate(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S');
    const auto longitude = Coordinate(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W');
    // A position needs both coordinates, within ±90 and ±180 degrees.
    if (latitude && longitude && std::fabs(*latitude) <= 90 && std::fabs(*longitude) <= 180) {
        out.Position = TOVGeoPosition{*latitude, *longitude};
        add("Position", PositionText(*out.Position));
    }
    if (facts.Width > 0 && facts.Height > 0)
        add("Dimensions", std::to_string(facts.Width) + " × " + std::to_string(facts.Height));
    // The profile name comes from the ICC profile Exiv2 found, else the one in facts, else the
    // EXIF ColorSpace value 1 or 65535.
    std::string profile;
    if (image && image->iccProfileDefined())
        profile = IccProfileDescription(image->iccProfile()->pData_, size_t(image->iccProfile()->size_));
    if (profile.empty()) profile = IccProfileDescription(facts.IccProfile.data(), facts.IccProfile.size());
    if (profile.empty()) {
        const std::string space = Text(exif, "Exif.Photo.ColorSpace");
        profile = space == "1" ? "sRGB" : space == "65535" ? "Uncalibrated" : "";
    }
    add("Colour profile", profile);
}

TOVPictureMetadata Read(Exiv2::Image::AutoPtr image, const TOVPictureFacts& facts) {
    TOVPictureMetadata out;
    // A read failure is recorded, but the summary and lists are still built from what the image
    // object holds.
    try {
        image->readMetadata();
    } catch (const std::exception& e) {
        out.Error = Cut(e.what());
    }
    const Exiv2::ExifData& exif = image->exifData();
    Summarise(exif, image.get(), facts, out);
    AddTags(exif, out.Tags);
    AddTags(image->iptcData(), out.Tags);
    AddTags(image->xmpData(), out.Tags);
    return out;
}

TOVPictureMetadata NoneReadable(const TOVPictureFacts& facts, const std::string& why) {
    TOVPictureMetadata out;
    out.Error = Cut(why);
    // An empty EXIF set and no image leave only the facts to summarise.
    Summarise(Exiv2::ExifData(), nullptr, facts, out);
    return out;
}

}  // namespace

TOVPictureMetadata ReadPictureMetadata(const uint8_t* data, size_t size, const TOVPictureFacts& facts) {
    PrepareExiv2();
    try {
        // Exiv2 takes the size as a long, so larger buffers are refused before the cast.
        if (!data || size == 0 || size > size_t(LONG_MAX)) return NoneReadable(facts, "no data");
        return Read(Exiv2::ImageFactory::open(data, long(size)), facts);
    } catch (const std::exception& e) {
        return NoneReadable(facts, e.what());
    }
}

TOVPictureMetadata ReadPictureMetadataFile(const std::string& path, const TOVPictureFacts& facts) {
    PrepareExiv2();
    try {
        return Read(Exiv2::ImageFactory::open(path), facts);
    } catch (const std::exception& e) {
        return NoneReadable(facts, e.what());
    }
}

namespace {

// Six decimals with a point whatever the locale (a geo: URI must have one).
std::string Decimal(double value) {
    char text[64];
    // to_chars ignores the locale, so the decimal separator is always a point.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr;
    return std::string(text, end);
}

}  // namespace

// Signs become hemisphere letters: latitude -33.9 shows as "33.900000° S".
std::string PositionText(const TOVGeoPosition& position) {
    return Decimal(std::fabs(position.Latitude)) + (position.Latitude < 0 ? "° S, " : "° N, ") +
           Decimal(std::fabs(position.Longitude)) + (position.Longitude < 0 ? "° W" : "° E");
}

// Keeps the signs, as a geo URI carries hemisphere by sign.
std::string GeoUri(const TOVGeoPosition& position) {
    return "geo:" + Decimal(position.Latitude) + "," + Decimal(position.Longitude);
}

TOVPictureMetadata ReadPictureMetadataFrom(TOVStream& stream, const std::string& fileName, const TOVPictureFacts& facts) {
    // A negative position means the stream cannot report one, so nothing is read.
    const int64_t start = stream.Position();
    if (start < 0) return NoneReadable(facts, "the stream cannot be read");
    if (auto* memory = dynamic_cast<TOVMemoryStream*>(&stream))
        return ReadPictureMetadata(memory->Memory() + start, size_t(memory->Size() - start), facts);
    if (auto* view = dynamic_cast<TOVMemoryViewStream*>(&stream))
        return ReadPictureMetadata(view->Data() + start, size_t(view->Size() - start), facts);
    // The file is opened by name only from position 0, where the picture starts with the file.
    if (!fileName.empty() && start == 0) return ReadPictureMetadataFile(fileName, facts);
    if (stream.Size() - start > kMaxCopiedBytes) return NoneReadable(facts, "the picture is too large to read its metadata");
    // Copies everything from the current position to the end; the position is restored after
    // reading, and a short or failed read shrinks the buffer to the bytes actually got.
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(0, stream.Size() - start)));
    const int64_t got = stream.Read(bytes.data(), int64_t(bytes.size()));
    stream.Seek(start, TSeekOrigin::soBeginning);
    bytes.resize(size_t(std::max<int64_t>(0, got)));
    return ReadPictureMetadata(bytes.data(), bytes.size(), facts);
}
