#pragma once
// Archives cut into byte-split parts (name.7z.001, name.7z.002, ...): the parts read as one
// stream, and the names that mark such a set. Used by one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"

// Whether the name ends in ".001" (the first part of a byte-split set).
bool IsFirstSplitPart(const std::string& fileName);
// The name without its ".001" (what the whole set is called), or the name unchanged.
std::string SplitSetName(const std::string& fileName);
// The parts of the set that begins with firstPart, as far as they exist without a gap (just the
// name itself when it is no first part).
std::vector<std::string> SplitPartNames(const std::string& firstPart);

// Reads name.001, name.002, ... (while they exist) as one read-only stream; raises EOVException
// when the first part cannot be opened.
class TOVSplitVolumeStream final : public TOVStream {
public:
    explicit TOVSplitVolumeStream(const std::string& firstPart);
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return total_; }
    size_t PartCount() const { return parts_.size(); }

private:
    struct TPart {
        std::unique_ptr<TOVFileStream> file;
        int64_t start = 0;
        int64_t size = 0;
    };
    std::vector<TPart> parts_;
    int64_t total_ = 0;
    int64_t position_ = 0;
};
