#pragma once
// Writes small zip archives byte by byte, for names and sizes no tool would write (hostile paths,
// many items, huge declared sizes).
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class ZipBuilder {
public:
    // A stored item with the name exactly as given; utf8Flag false: a legacy code page name.
    void AddStored(const std::string& name, const std::string& data, bool utf8Flag = true);
    // A deflated item of size zero bytes (built in chunks: sizes past 2 GiB stay cheap).
    void AddDeflatedZeros(const std::string& name, uint64_t size);
    void Save(const std::string& path) const;

private:
    void Add(const std::string& name, uint16_t method, uint32_t crc, uint32_t packed, uint32_t size,
             const std::string& data, bool utf8Flag = true);
    std::string local_, central_;
    uint32_t count_ = 0;  // past 65,535 the archive gets zip64 end records
};

}  // namespace testsupport
