/*
 * Builds a zip archive in memory. Each Add appends a local header with its data to one buffer and
 * a matching central directory entry to another. Save then writes the local part, the central
 * directory and the end records in that order, so the directory's offset is simply the size of the
 * local part. AddStored and AddDeflatedZeros work out the CRC and sizes and hand them to Add.
 */
#include "support/zip_builder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <zlib.h>

namespace testsupport {

namespace {
// Writes the low 16 bits little-endian: 0x0314 becomes the bytes 0x14, 0x03.
void Put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// The DOS time packs hours from bit 11; the DOS date packs the years since 1980 from bit 9, the
// month from bit 5 and the day in the low bits.
constexpr uint32_t kDosTime = (12u << 11);                          // 12:00:00
constexpr uint32_t kDosDate = ((2024u - 1980u) << 9) | (5u << 5) | 1u;  // 2024-05-01
}  // namespace

void ZipBuilder::Add(const std::string& name, uint16_t method, uint32_t crc, uint32_t packed, uint32_t size,
                     const std::string& data, bool utf8Flag) {
    const uint16_t flags = utf8Flag ? 0x0800 : 0;
    // Taken before the header is appended, this is where the local header starts, and the central
    // entry must point there.
    const uint32_t offset = uint32_t(local_.size());
    // Local file header.
    Put32(local_, 0x04034B50);
    Put16(local_, 20);        // version needed
    Put16(local_, flags);     // bit 11: UTF-8 names
    Put16(local_, method);
    Put16(local_, kDosTime);
    Put16(local_, kDosDate);
    Put32(local_, crc);
    Put32(local_, packed);
    Put32(local_, size);
    Put16(local_, uint16_t(name.size()));
    Put16(local_, 0);         // extra length
    local_ += name;
    local_ += data;
    // Central directory entry.
    Put32(central_, 0x02014B50);
    Put16(central_, 0x0314);  // made by: Unix, 2.0
    Put16(central_, 20);
    Put16(central_, flags);
    Put16(central_, method);
    Put16(central_, kDosTime);
    Put16(central_, kDosDate);
    Put32(central_, crc);
    Put32(central_, packed);
    Put32(central_, size);
    Put16(central_, uint16_t(name.size()));
    Put16(central_, 0);       // extra
    Put16(central_, 0);       // comment
    Put16(central_, 0);       // disk
    Put16(central_, 0);       // internal attributes
    // The upper 16 bits hold the Unix mode, a regular file or a folder for names ending in '/',
    // and 0x10 also marks the folder for DOS readers.
    Put32(central_, (name.empty() || name.back() != '/') ? (0100644u << 16) : (040755u << 16) | 0x10);
    Put32(central_, offset);
    central_ += name;
    ++count_;
}

void ZipBuilder::AddStored(const std::string& name, const std::string& data, bool utf8Flag) {
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    Add(name, 0, crc, uint32_t(data.size()), uint32_t(data.size()), data, utf8Flag);
}

void ZipBuilder::AddDeflatedZeros(const std::string& name, uint64_t size) {
    // Sizes go into 32-bit fields, and zip reserves the all-ones value for zip64, so anything
    // above 0xFFFFFFFE is refused.
    if (size > 0xFFFFFFFEull) throw std::invalid_argument("needs zip64");
    z_stream z{};
    // Window bits of -15 give raw deflate without the zlib header, which is what a zip item holds;
    // level 1 keeps large inputs fast.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    const std::string zeros(1 << 20, '\0');
    std::string packed;
    std::vector<unsigned char> out(1 << 16);
    uint32_t crc = uint32_t(crc32(0, nullptr, 0));
    uint64_t left = size;
    // Each round feeds at most 1 MiB of zeros and drains the output until deflate leaves room in
    // the buffer; a size of zero still runs once with Z_FINISH and gives an empty deflate stream.
    do {
        const uInt chunk = uInt(std::min<uint64_t>(left, zeros.size()));
        crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), chunk));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = chunk;
        left -= chunk;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    Add(name, 8, crc, uint32_t(packed.size()), uint32_t(size), packed);
}

void ZipBuilder::Save(const std::string& path) const {
    std::string end;
    // More items than the classic end record counts: the zip64 end record and its locator first.
    const bool zip64 = count_ > 0xFFFF;
    if (zip64) {
        const uint64_t at = local_.size() + central_.size();
        Put32(end, 0x06064B50);
        // 44 is the record's length after its first 12 bytes.
        Put32(end, 44);
        Put32(end, 0);  // size high half
        Put16(end, 0x0314);
        Put16(end, 45);
        Put32(end, 0);
        Put32(end, 0);
        Put32(end, uint32_t(count_));
        Put32(end, 0);
        Put32(end, uint32_t(count_));
        Put32(end, 0);
        Put32(end, uint32_t(central_.size()));
        Put32(end, 0);
        Put32(end, uint32_t(local_.size()));
        Put32(end, 0);
        Put32(end, 0x07064B50);
        Put32(end, 0);
        Put32(end, uint32_t(at));
        Put32(end, uint32_t(at >> 32));
        Put32(end, 1);
    }
    Put32(end, 0x06054B50);
    Put16(end, 0);
    Put16(end, 0);
    // 0xFFFF in the classic counts sends readers to the zip64 record.
    Put16(end, zip64 ? 0xFFFF : count_);
    Put16(end, zip64 ? 0xFFFF : count_);
    Put32(end, uint32_t(central_.size()));
    Put32(end, uint32_t(local_.size()));
    Put16(end, 0);
    std::ofstream out(path, std::ios::binary);
    out << local_ << central_ << end;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testsupport
