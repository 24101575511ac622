/*
 * Treats a numbered set of files, name.001, name.002 and on up to 999, as one read-only stream.
 * The helpers recognise a first part and list the parts present; the stream opens the parts in
 * order, records where each one starts in the joined data, and Read maps its single position onto
 * the part that holds it, crossing part boundaries within one call.
 */
#include "archive/split_volume_stream.h"

#include <algorithm>
#include <cstdio>

#include "core/string_utils.h"
#include "platform/file_operations.h"

bool IsFirstSplitPart(const std::string& fileName) {
    return fileName.size() > 4 && fileName.compare(fileName.size() - 4, 4, ".001") == 0 &&
           fileName[fileName.size() - 5] != '/';
}

std::string SplitSetName(const std::string& fileName) {
    return IsFirstSplitPart(fileName) ? fileName.substr(0, fileName.size() - 4) : fileName;
}

std::vector<std::string> SplitPartNames(const std::string& firstPart) {
    if (!IsFirstSplitPart(firstPart)) return {firstPart};
    std::vector<std::string> names{firstPart};
    const std::string base = SplitSetName(firstPart);
    for (int number = 2; number <= 999; ++number) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", number);
        // The list stops at the first missing number, e.g. with .001, .002 and .004 present only
        // the first two are returned.
        if (!FileExists(base + suffix)) break;
        names.push_back(base + suffix);
    }
    return names;
}

TOVSplitVolumeStream::TOVSplitVolumeStream(const std::string& firstPart) {
    const std::string base = SplitSetName(firstPart);
    for (int number = 1; number <= 999; ++number) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", number);
        const std::string name = base + suffix;
        // The first part must open (its error is the caller's); the set ends at the first gap.
        if (number > 1 && !FileExists(name)) break;
        TPart part;
        part.file = std::make_unique<TOVFileStream>(name, TFileOpenMode::fmOpenRead);
        part.start = total_;
        // A negative size counts as empty, so the start offsets never decrease.
        part.size = std::max<int64_t>(part.file->Size(), 0);
        total_ += part.size;
        parts_.push_back(std::move(part));
    }
}

int64_t TOVSplitVolumeStream::Read(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && position_ < total_) {
        // The part holding the position: the last one that starts at or before it.
        auto it = std::upper_bound(parts_.begin(), parts_.end(), position_,
                                   [](int64_t pos, const TPart& part) { return pos < part.start; });
        // Example: parts of 100 and 50 bytes start at 0 and 100; position 120 lands in the second
        // part at offset 20, with at most 30 bytes left there.
        TPart& part = *(it - 1);
        const int64_t offset = position_ - part.start;
        const int64_t want = std::min(count - done, part.size - offset);
        if (want <= 0 || part.file->Seek(offset, TSeekOrigin::soBeginning) != offset) break;
        const int64_t got = part.file->Read(out + done, want);
        // A failed seek or read ends the call with the bytes gathered so far.
        if (got <= 0) break;
        done += got;
        position_ += got;
    }
    return done;
}

int64_t TOVSplitVolumeStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = position_;
    if (origin == TSeekOrigin::soEnd) base = total_;
    // A target past the end is accepted; Read then returns 0.
    if ((offset > 0 && base > INT64_MAX - offset)) return -1;
    const int64_t target = base + offset;
    if (target < 0) return -1;
    position_ = target;
    return position_;
}
