#pragma once
// Item names stored in a legacy code page (no UTF-8 flag) reach us as their raw bytes. Any thread.
#include <string>

bool IsValidUtf8(const std::string& text);
// Valid UTF-8 is returned unchanged. Otherwise, with a character set chosen for the run, the bytes
// are read in it. Without one, they are read as code page 932 (Shift-JIS) when that gives
// plausibly Japanese text (kana or kanji, few half-width katakana, no private-use characters, not
// every double-byte pair ending in an ASCII letter),
// else as code page 437, the zip standard's. When nothing reads them, the raw bytes are kept, as a
// Linux file name would keep them. The plug-in turns the byte 0x5C into a separator even where it
// is the second byte of a double-byte character; that is undone for code page 932.
std::string DecodeLegacyName(const std::string& bytes);

// The character set of legacy names for this run (an iconv name such as "KOI8-R" or "CP866");
// empty text restores the automatic choice. False, changing nothing, for a name iconv does not know.
bool SetLegacyNameCharset(const std::string& charset);
std::string LegacyNameCharset();
