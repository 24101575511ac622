/*
 * Converts text between UTF-8 and the plug-in's wide strings, and frees property values through
 * the plug-in's own functions. WideToUtf8 and Utf8ToWide carry an undecodable byte as the wide
 * character 0xEF00 plus that byte, so a raw byte survives the round trip; BSTRs are measured and
 * allocated through the plug-in API when it is loaded.
 */
#include "archive/seven_zip_abi.h"

void TPropVariant::Clear() {
    // The variant is reset to empty even without the plug-in API, so a second Clear does nothing.
    if (value_.vt != VT_EMPTY) {
        if (const TPlugInApi* api = PlugInApi(); api && api->VariantClear) api->VariantClear(&value_);
        value_.vt = VT_EMPTY;
        value_.uhVal = 0;
    }
}

namespace {
void AppendUtf8(std::string& out, uint32_t code) {
    // Standard UTF-8 of one to four bytes, e.g. U+00E9 becomes C3 A9.
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}
}  // namespace

std::string WideToUtf8(const wchar_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t code = uint32_t(text[i]);
        // A high surrogate followed by a low one forms one code point, e.g. D83D DE00 gives
        // U+1F600.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length) {
            const uint32_t low = uint32_t(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        } else if (code >= 0xEF80 && code <= 0xEFFF) {
            // A stored byte that was not valid UTF-8: keep the byte itself, as a Linux name would.
            out += char(code - 0xEF00);
            continue;
        }
        // An unpaired surrogate or a value past U+10FFFF is written as U+FFFD.
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
        AppendUtf8(out, code);
    }
    return out;
}

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t code = text[i];
        // The same pairing as WideToUtf8 but with no raw-byte range; a lone surrogate becomes
        // U+FFFD.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::string BstrToUtf8(BSTR text) {
    if (!text) return {};
    size_t length = 0;
    // The stored length keeps embedded nulls; without the API the text ends at its first null.
    if (const TPlugInApi* api = PlugInApi(); api && api->SysStringLen)
        length = api->SysStringLen(text);
    else
        while (text[length]) ++length;
    return WideToUtf8(text, length);
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        uint32_t code = 0;
        size_t extra = 0;
        if (c < 0x80) code = c;
        else if ((c & 0xE0) == 0xC0) code = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0) code = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0) code = c & 0x07, extra = 3;
        else extra = 99;
        // Valid needs a known lead byte and all of its continuation bytes inside the string.
        bool valid = extra != 99 && i + extra < n;
        for (size_t k = 1; valid && k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) valid = false;
            else code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (!valid) {
            // Only the lead byte is consumed, so decoding resumes on the next byte, e.g. a lone
            // 0xFF becomes 0xEFFF, which WideToUtf8 turns back into 0xFF.
            out += wchar_t(0xEF00 + c);  // the plug-in's form of a raw byte
            ++i;
            continue;
        }
        i += extra + 1;
        // Code points past U+FFFF are split into a surrogate pair, the form WideToUtf8 joins
        // again.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += wchar_t(0xD800 + (code >> 10));
            out += wchar_t(0xDC00 + (code & 0x3FF));
        } else {
            out += wchar_t(code);
        }
    }
    return out;
}

BSTR AllocPlugInString(const std::string& text) {
    const TPlugInApi* api = PlugInApi();
    // Returns nullptr when the plug-in API or its allocator is not loaded.
    if (!api || !api->SysAllocString) return nullptr;
    const std::wstring wide = Utf8ToWide(text);
    return api->SysAllocString(wide.c_str());
}
