/*
 * Walks a PNG's chunks ahead of libpng and collects metadata into TIOParams. It takes EXIF from
 * eXIf chunks and from hex raw profiles in text chunks, XMP from its keyword or from a raw
 * profile, and the ICC profile from iCCP; every other keyword with text becomes a text pair. zTXt
 * text and iCCP profiles are inflated by InflateBytes under kInflateLimit, and raw profiles go
 * through DecodeRawProfile. The stream position is put back at the end, so decoding then starts
 * from the signature.
 */
#include "codecs/png_metadata_scan.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "codecs/exif_reader.h"
#include "core/stream.h"
#include "image/io_params.h"

namespace {

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Inflated metadata larger than this is not kept: a small chunk must not claim gigabytes.
constexpr size_t kInflateLimit = size_t(64) << 20;

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool StartsWith(const std::vector<uint8_t>& data, const char* text) {
    const size_t n = std::strlen(text);
    return data.size() >= n && std::memcmp(data.data(), text, n) == 0;
}

void TakeExif(const uint8_t* data, size_t size, TIOParams& params) {
    // A block starting with "Exif" has its six-byte header skipped before TakeExifFacts reads it.
    if (size >= 6 && std::memcmp(data, "Exif", 4) == 0) data += 6, size -= 6;
    TExifFacts facts;
    TakeExifFacts(data, size, params, facts);
}

// The text after the keyword, its zero and every following zero byte.
void TextChunk(const std::string& type, const std::vector<uint8_t>& data, TIOParams& params) {
    const auto keyEnd = std::find(data.begin(), data.end(), 0);
    // A chunk without a zero byte has all its data as the keyword and no text.
    const std::string keyword(data.begin(), keyEnd);
    auto textStart = keyEnd;
    while (textStart != data.end() && *textStart == 0) ++textStart;
    std::vector<uint8_t> textBytes(textStart, data.end());
    // Only zTXt text is inflated; when inflating fails, the whole chunk is dropped.
    if (type == "zTXt") {
        std::vector<uint8_t> inflated;
        if (!InflateBytes(textBytes.data(), textBytes.size(), kInflateLimit, inflated)) return;
        textBytes.swap(inflated);
    }
    const std::string text(textBytes.begin(), textBytes.end());
    std::string profileType;
    std::vector<uint8_t> bytes;
    // The raw-profile and XMP cases are told apart by the keyword at the start of the chunk, so
    // they never reach PNG_TextPairs.
    if (StartsWith(data, "Raw profile type exif")) {
        if (DecodeRawProfile(text, profileType, bytes) && profileType == "exif") TakeExif(bytes.data(), bytes.size(), params);
    } else if (StartsWith(data, "XML:com.adobe.xmp")) {
        params.XMP_Info = text;
    } else if (StartsWith(data, "Raw profile type xmp")) {
        if (DecodeRawProfile(text, profileType, bytes)) params.XMP_Info.assign(bytes.begin(), bytes.end());
    } else if (!keyword.empty() && !text.empty()) {
        params.PNG_TextPairs.push_back(keyword + "=" + text);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool InflateBytes(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    out.clear();
    z.next_in = const_cast<Bytef*>(data);
    // avail_in is a uInt, so at most UINT32_MAX bytes are fed in.
    z.avail_in = uInt(std::min<size_t>(size, UINT32_MAX));
    uint8_t chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof chunk - z.avail_out;
        // Passing the limit stops with Z_MEM_ERROR, so the call answers false; out keeps only the
        // bytes from before the limit.
        if (out.size() + produced > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.insert(out.end(), chunk, chunk + produced);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // data ended early: keep what came out
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END || rc == Z_BUF_ERROR;
}

bool DecodeRawProfile(const std::string& text, std::string& type, std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        // Carriage returns, newlines and zeros each end a line. "\nexif\n  1234\n4578" gives "",
        // "exif", "  1234" and "4578": the type is the second line, the third (the length) is
        // never read, and hex starts at the fourth.
        if (c == '\r' || c == '\n' || c == '\0') lines.push_back(line), line.clear();
        else line += c;
    }
    lines.push_back(line);
    if (lines.size() < 2) return false;
    type = lines[1];
    type.erase(0, type.find_first_not_of(" \t"));
    // A type line of blanks alone is cleared by the first erase and then fails the check below.
    type.erase(type.find_last_not_of(" \t") + 1);
    if (type != "exif" && type != "xmp") return false;
    bytes.clear();
    for (size_t i = 3; i < lines.size(); ++i) {
        // An empty line ends the hex data. Within a line, a character that is not a hex digit ends
        // that line, and an odd last digit is dropped.
        if (lines[i].empty()) break;
        const std::string& l = lines[i];
        for (size_t k = 0; k + 1 < l.size(); k += 2) {
            const int hi = HexDigit(l[k]), lo = HexDigit(l[k + 1]);
            if (hi < 0 || lo < 0) break;
            bytes.push_back(uint8_t(hi << 4 | lo));
        }
    }
    return true;
}

void ScanPngMetadata(TOVStream& stream, TIOParams& params) {
    const int64_t start = stream.Position();
    const int64_t size = stream.Size();
    uint8_t signature[8];
    if (!stream.ReadExact(signature, 8) || std::memcmp(signature, kSignature, 8) != 0) {
        stream.SetPosition(start);
        return;
    }
    uint8_t head[8];
    // Each chunk head is a big-endian length and a four-letter type. The data follows, then a
    // four-byte CRC that the seek below skips.
    while (stream.ReadExact(head, 8)) {
        const uint32_t length = BigEndian32(head);
        const std::string type(reinterpret_cast<const char*>(head) + 4, 4);
        const int64_t dataStart = stream.Position();
        const bool wanted = type == "eXIf" || type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "iCCP";
        if (type == "IEND") break;
        if (wanted) {
            // A length beyond the stream cannot be read: the walk ends there.
            if (int64_t(length) > size - dataStart) break;
            std::vector<uint8_t> data(length);
            if (!stream.ReadExact(data.data(), length)) break;
            if (type == "eXIf") {
                // Leading zero bytes of an eXIf chunk are skipped before its EXIF is taken.
                auto first = std::find_if(data.begin(), data.end(), [](uint8_t b) { return b != 0; });
                TakeExif(data.data() + (first - data.begin()), size_t(data.end() - first), params);
            } else if (type == "iCCP") {
                auto name = std::find(data.begin(), data.end(), 0);
                // The profile name ends at a zero, and one compression-method byte comes before
                // the zlib data. A chunk lacking these bytes is ignored, and a profile that fails
                // to inflate leaves ICC_Profile as it was.
                if (name != data.end() && data.end() - name >= 2) {
                    std::vector<uint8_t> profile;
                    const size_t at = size_t(name - data.begin()) + 2;  // zero and compression method
                    if (InflateBytes(data.data() + at, data.size() - at, kInflateLimit, profile)) params.ICC_Profile = profile;
                }
            } else {
                TextChunk(type, data, params);
            }
        }
        // Chunks that are not wanted are skipped by seeking, without the length check; a failed
        // seek ends the walk.
        if (stream.Seek(dataStart + int64_t(length) + 4, TSeekOrigin::soBeginning) < 0) break;
    }
    stream.SetPosition(start);
}
