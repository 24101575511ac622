#pragma once
// What a picture says about itself, read by Exiv2 from the bytes already in memory (or a file on
// disk): a summary for people (camera, lens, exposure, focal length, ISO, date taken, position,
// dimensions, colour profile) and every EXIF, IPTC and XMP entry. Damaged or hostile metadata
// gives what could be read and a reason, never an exception. Any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TOVGeoPosition {
    double Latitude = 0, Longitude = 0;  // degrees, north and east positive
};

struct TOVPictureMetadata {
    struct TField {
        std::string Name, Value;
    };
    std::vector<TField> Summary;  // only what is known, in a fixed order
    std::optional<TOVGeoPosition> Position;
    std::string DateTaken;  // EXIF DateTimeOriginal as written ("YYYY:MM:DD HH:MM:SS"); empty when none
    std::vector<TField> Tags;  // key ("Exif.Photo.FNumber") and value as Exiv2 shows it
    std::string Error;         // why the metadata could not be read; empty when it could
};

// The facts the picture's reader already knows, shown when the metadata has none better.
struct TOVPictureFacts {
    int Width = 0, Height = 0;
    std::vector<uint8_t> IccProfile;
};

TOVPictureMetadata ReadPictureMetadata(const uint8_t* data, size_t size, const TOVPictureFacts& facts);
TOVPictureMetadata ReadPictureMetadataFile(const std::string& path, const TOVPictureFacts& facts);

// "48.858370° N, 2.294481° E".
std::string PositionText(const TOVGeoPosition& position);
// The position as a geo: URI (RFC 5870), which the desktop hands to its map program.
std::string GeoUri(const TOVGeoPosition& position);

class TOVStream;
// From a stream positioned at the picture's start: its bytes in place when it is a memory
// stream, the file by name when it has one, else a copy of the rest. The position is kept.
TOVPictureMetadata ReadPictureMetadataFrom(TOVStream& stream, const std::string& fileName, const TOVPictureFacts& facts);
