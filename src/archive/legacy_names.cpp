#include "archive/legacy_names.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

bool IsValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        size_t extra = 0;
        if (c < 0x80) extra = 0;
        else if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3;
        else return false;
        if (i + extra >= n && extra > 0) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

namespace {
bool IsCp932LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

class TIconv {
public:
    TIconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~TIconv() {
        if (handle_ != iconv_t(-1)) iconv_close(handle_);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Convert(std::string input, std::string& output) {
        if (handle_ == iconv_t(-1)) return false;
        std::vector<char> buffer(input.size() * 4 + 16);
        char* in = input.data();
        size_t inLeft = input.size();
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        if (iconv(handle_, &in, &inLeft, &out, &outLeft) == size_t(-1) || inLeft != 0) return false;
        output.assign(buffer.data(), buffer.size() - outLeft);
        return true;
    }

private:
    iconv_t handle_;
};
}  // namespace

std::string DecodeLegacyName(const std::string& bytes) {
    if (IsValidUtf8(bytes)) return bytes;
    std::string restored = bytes;
    for (size_t i = 0; i + 1 < restored.size(); ++i) {
        const auto c = static_cast<unsigned char>(restored[i]);
        if (!IsCp932LeadByte(c)) continue;
        if (restored[i + 1] == '/') restored[i + 1] = '\\';
        ++i;  // the trail byte is not a lead byte of its own
    }
    TIconv toUtf8("UTF-8", "CP932");
    std::string decoded;
    return toUtf8.Convert(restored, decoded) ? decoded : bytes;
}
