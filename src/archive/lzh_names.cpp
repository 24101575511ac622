/*
 * Walks the LZH headers from the stream's start, one record per header, collecting the UTF-16 name
 * and folder extensions that the plug-in's legacy path lacks. Each level's fixed header gives
 * where its extension chain begins and how far away the next header lies. ReadExtensions follows
 * that chain and TakeExtension records each extension it knows into the item's record. The walk
 * ends quietly at the end marker, at damaged data or at a header level it does not know.
 * ApplyLzhUnicodeName then puts the UTF-16 parts in place of the plug-in path's folder and name.
 */
#include "archive/lzh_names.h"

#include <algorithm>

#include "archive/seven_zip_abi.h"
#include "core/stream.h"

namespace {

// The extension types the walk acts on are the legacy name (only its presence is noted), the
// UTF-16 name and the UTF-16 folder; any other type is passed over.
enum : uint8_t { kExtName = 0x01, kExtUtf16Name = 0x44, kExtUtf16Folder = 0x45 };

// Little-endian reads; p must have 2 (or 4) readable bytes.
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// UTF-16LE bytes to UTF-8; separators (0xFFFF as in legacy LZH folders, "\\" or "/") become "/".
std::string DecodeUtf16(const uint8_t* data, size_t bytes, bool folder) {
    std::u16string units;
    // Only whole 16-bit units are read, so an odd trailing byte is dropped, and a zero unit ends
    // the text early. Example with folder true: units 'a', 0xFFFF, 'b', 0xFFFF give "a/b/", which
    // the trim below turns into "a/b".
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        char16_t unit = char16_t(Get16(data + i));
        if (unit == 0) break;
        if (folder && (unit == 0xFFFF || unit == u'\\')) unit = u'/';
        units += unit;
    }
    std::string text = Utf16ToUtf8(units.data(), units.size());
    if (folder)
        while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

void TakeExtension(const uint8_t* ext, size_t size, TLzhUnicodeName& out) {
    if (size == 0) return;
    // size counts the type byte, so a legacy-name extension of size 1 carries no characters and
    // does not mark a name.
    if (ext[0] == kExtName) {
        out.HasLegacyName = out.HasLegacyName || size > 1;
    } else if (ext[0] == kExtUtf16Name) {
        out.HasName = true;
        out.Name = DecodeUtf16(ext + 1, size - 1, false);
    } else if (ext[0] == kExtUtf16Folder) {
        out.HasFolder = true;
        out.Folder = DecodeUtf16(ext + 1, size - 1, true);
    }
}

// Walks a chain of extension headers that starts with a size field of sizeWidth bytes at
// position; returns the bytes the chain took, or -1 when it is damaged.
int64_t ReadExtensions(TOVStream& stream, int64_t position, uint32_t firstSize, int sizeWidth, TLzhUnicodeName& out) {
    constexpr uint32_t kMaxExtension = 1 << 16;
    int64_t taken = 0;
    uint32_t size = firstSize;
    std::vector<uint8_t> ext;
    // Each extension's size includes its type byte and its trailing next-size field. For example,
    // width 2 and size 7 give a type byte, 4 data bytes and 2 bytes holding the next extension's
    // size; a zero size ends the chain. The guard caps a looping chain at 1025 extensions.
    for (int guard = 0; size != 0; ++guard) {
        if (guard > 1024 || size < uint32_t(sizeWidth) + 1 || size > kMaxExtension) return -1;
        ext.resize(size);
        if (stream.Seek(position + taken, TSeekOrigin::soBeginning) < 0 || !stream.ReadExact(ext.data(), size))
            return -1;
        TakeExtension(ext.data(), size - size_t(sizeWidth), out);
        const uint8_t* next = ext.data() + size - sizeWidth;
        size = sizeWidth == 2 ? Get16(next) : Get32(next);
        taken += int64_t(ext.size());
    }
    return taken;
}

}  // namespace

std::vector<TLzhUnicodeName> ReadLzhUnicodeNames(TOVStream& stream, size_t maxItems) {
    std::vector<TLzhUnicodeName> names;
    int64_t position = 0;
    const int64_t end = stream.Size();
    // Self-extracting archives put the first header further on; the plug-in found it there, a
    // name walk that does not find it at the start simply finds nothing.
    while (names.size() < maxItems && position + 22 <= end) {
        // Up to 32 bytes are read. A shorter read near the end is accepted as long as the level's
        // own minimum (22, 26 or 32) is met.
        uint8_t base[32] = {};
        if (stream.Seek(position, TSeekOrigin::soBeginning) < 0) break;
        const int64_t got = stream.Read(base, sizeof base);
        if (got < 1 || base[0] == 0) break;  // the end marker
        // Positions 2 and 6 must hold the dashes around the method name; anything else is not
        // taken as a header, and the walk stops.
        if (got < 22 || base[2] != '-' || base[6] != '-') break;
        TLzhUnicodeName item;
        const uint8_t level = base[20];
        int64_t next = 0;
        if (level == 0 || level == 1) {
            // Levels 0 and 1: the first byte is the header length less 2, and the 32-bit packed
            // size sits at 7. Byte 21, the legacy name's length, tells whether a name is present.
            const int64_t headerSize = int64_t(base[0]) + 2;
            int64_t packed = Get32(base + 7);
            item.HasLegacyName = base[21] > 0;
            if (level == 1) {
                if (headerSize < 27) break;
                uint8_t nextSize[2];
                // The 16-bit size of the first extension closes the level-1 base header.
                if (stream.Seek(position + headerSize - 2, TSeekOrigin::soBeginning) < 0 ||
                    !stream.ReadExact(nextSize, 2))
                    break;
                const int64_t extBytes = ReadExtensions(stream, position + headerSize, Get16(nextSize), 2, item);
                if (extBytes < 0) break;
                packed -= extBytes;  // a level-1 size counts the extensions
                if (packed < 0) break;
                next = position + headerSize + extBytes + packed;
            } else {
                next = position + headerSize + packed;
            }
        } else if (level == 2) {
            if (got < 26) break;
            // Level 2 has a 16-bit total header length at 0 that already includes the extensions.
            // The extensions start at 26, with the first size at 24, so adding the packed size
            // alone reaches the next header.
            const int64_t headerSize = Get16(base);
            if (headerSize < 26) break;
            const int64_t extBytes = ReadExtensions(stream, position + 26, Get16(base + 24), 2, item);
            if (extBytes < 0 || 26 + extBytes > headerSize) break;
            next = position + headerSize + Get32(base + 7);
        } else if (level == 3) {
            // Level 3 is taken only when its first 16-bit field is 4. Its total header length
            // (32-bit at 24) and its extension sizes are 4 bytes wide.
            if (got < 32 || Get16(base) != 4) break;
            const int64_t headerSize = Get32(base + 24);
            const int64_t extBytes = ReadExtensions(stream, position + 32, Get32(base + 28), 4, item);
            if (extBytes < 0 || 32 + extBytes > headerSize) break;
            next = position + headerSize + Get32(base + 7);
        } else {
            break;
        }
        names.push_back(std::move(item));
        // A next position that does not move forward would repeat the same header, so the walk
        // ends there instead.
        if (next <= position) break;
        position = next;
    }
    return names;
}

// Without HasLegacyName the whole plug-in path is treated as the folder. Example: "dir/a_b.txt"
// with a legacy name and the UTF-16 name "aé.txt", but no UTF-16 folder, gives "dir/aé.txt".
std::string ApplyLzhUnicodeName(const std::string& pluginPath, const TLzhUnicodeName& unicode) {
    if (!unicode.HasName && !unicode.HasFolder) return pluginPath;
    std::string folder = pluginPath, name;
    if (unicode.HasLegacyName) {
        const size_t slash = pluginPath.find_last_of('/');
        folder = slash == std::string::npos ? std::string() : pluginPath.substr(0, slash);
        name = pluginPath.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    if (unicode.HasFolder) folder = unicode.Folder;
    if (unicode.HasName) name = unicode.Name;
    // A folder item stores its whole path as the folder and no name.
    if (name.empty()) return folder;
    return folder.empty() ? name : folder + "/" + name;
}
