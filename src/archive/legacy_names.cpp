/*
 * Turns item names stored as raw legacy bytes into UTF-8. Valid UTF-8 passes through unchanged.
 * Otherwise a character set chosen for the run, kept in a mutex-guarded static, is applied through
 * iconv. With none chosen, a CP932 reading is kept only when two checks both accept it, and CP437
 * is tried next. TIconv holds one iconv descriptor per conversion, so no conversion state is
 * shared between calls or threads.
 */
#include "archive/legacy_names.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <vector>

// Checks only lead-byte ranges and the count of 10xxxxxx continuation bytes after each one. The
// empty string counts as valid.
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
        // A sequence that would run past the end fails: "\xC3" alone gives 0 + 1 >= 1, so false.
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
    // Takes input by value because iconv needs a non-const input pointer. The buffer allows four
    // bytes per input byte plus 16. When the conversion fills it, meets a bad sequence or leaves
    // input unconsumed, Convert returns false and output is left untouched.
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

// Function-local statics, built on first use. ChosenCharset is read and written only while
// CharsetLock is held.
std::mutex& CharsetLock() {
    static std::mutex lock;
    return lock;
}
std::string& ChosenCharset() {
    static std::string charset;
    return charset;
}

// The code points of valid UTF-8 text.
std::u32string CodePoints(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Expects text already checked as UTF-8, so the lead byte alone sets the length. A
        // sequence cut short at the end keeps the bits gathered so far.
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t value = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        for (int k = 1; k <= extra && i + size_t(k) < text.size(); ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
        out.push_back(value);
        i += size_t(extra) + 1;
    }
    return out;
}

// Text other code pages' bytes turn into when read as CP932 is mostly half-width katakana and
// private-use characters; Japanese names have kana or kanji and few if any half-width katakana.
bool PlausiblyJapanese(const std::string& utf8) {
    int japanese = 0, halfWidth = 0;
    for (const char32_t c : CodePoints(utf8)) {
        if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF5E)) ++japanese;
        else if (c >= 0xFF61 && c <= 0xFF9F) ++halfWidth;
        else if (c >= 0xE000 && c <= 0xF8FF) return false;
    }
    // Needs at least one kana, kanji or full-width form, and no more half-width katakana than
    // those: 3 kanji with 2 half-width pass, 1 with 2 do not.
    return japanese > 0 && halfWidth <= japanese;
}

// Western names read as CP932 turn an accented letter and the letter after it into one kanji
// ("\x9Aber" is not Japanese): a name whose every double-byte pair ends in an ASCII letter or
// digit is not taken for Japanese.
bool PairsLookJapanese(const std::string& bytes) {
    int pairs = 0, letterTrails = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (!IsCp932LeadByte(static_cast<unsigned char>(bytes[i]))) continue;
        const auto trail = static_cast<unsigned char>(bytes[i + 1]);
        ++pairs;
        if ((trail >= '0' && trail <= '9') || (trail >= 'A' && trail <= 'Z') || (trail >= 'a' && trail <= 'z')) ++letterTrails;
        ++i;
    }
    // With no pairs at all, PlausiblyJapanese alone decides. Two pairs with one letter trail give
    // 1 < 2, which passes.
    return pairs == 0 || letterTrails < pairs;
}

std::string FromCp932(const std::string& bytes) {
    std::string restored = bytes;
    for (size_t i = 0; i + 1 < restored.size(); ++i) {
        const auto c = static_cast<unsigned char>(restored[i]);
        if (!IsCp932LeadByte(c)) continue;
        // Only a '/' in trail position goes back to 0x5C, so real separators between characters
        // stay.
        if (restored[i + 1] == '/') restored[i + 1] = '\\';
        ++i;  // the trail byte is not a lead byte of its own
    }
    TIconv toUtf8("UTF-8", "CP932");
    std::string decoded;
    return toUtf8.Convert(restored, decoded) ? decoded : std::string();
}

}  // namespace

bool SetLegacyNameCharset(const std::string& charset) {
    // An empty name skips the probe. Any other name must open in iconv, and this is checked before
    // the lock is taken.
    if (!charset.empty()) {
        const iconv_t probe = iconv_open("UTF-8", charset.c_str());
        if (probe == iconv_t(-1)) return false;
        iconv_close(probe);
    }
    std::lock_guard guard(CharsetLock());
    ChosenCharset() = charset;
    return true;
}

std::string LegacyNameCharset() {
    std::lock_guard guard(CharsetLock());
    return ChosenCharset();
}

std::string DecodeLegacyName(const std::string& bytes) {
    if (IsValidUtf8(bytes)) return bytes;
    const std::string chosen = LegacyNameCharset();
    std::string decoded;
    if (!chosen.empty()) {
        // Names are compared exactly, so only these spellings take the path that restores 0x5C
        // trail bytes. Another spelling, such as "sjis", goes straight to iconv.
        if (chosen == "CP932" || chosen == "SHIFT_JIS" || chosen == "SJIS") {
            decoded = FromCp932(bytes);
            return decoded.empty() ? bytes : decoded;
        }
        TIconv toUtf8("UTF-8", chosen.c_str());
        return toUtf8.Convert(bytes, decoded) ? decoded : bytes;
    }
    decoded = FromCp932(bytes);
    // When either check refuses the CP932 reading, CP437 is tried. When that conversion fails too,
    // the raw bytes are kept.
    if (!decoded.empty() && PlausiblyJapanese(decoded) && PairsLookJapanese(bytes)) return decoded;
    TIconv fromDos("UTF-8", "CP437");
    return fromDos.Convert(bytes, decoded) ? decoded : bytes;
}
