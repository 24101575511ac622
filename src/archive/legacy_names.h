#pragma once
// Item names stored in a legacy code page (no UTF-8 flag) reach us as their raw bytes. Any thread.
#include <string>

bool IsValidUtf8(const std::string& text);
// Valid UTF-8 is returned unchanged. Otherwise the bytes are read as code page 932 (Shift-JIS),
// the legacy code page whose names we meet in archives; when they are not valid there either,
// the raw bytes are kept, as a Linux file name would keep them. The plug-in turns the byte 0x5C
// into a separator even where it is the second byte of a double-byte character; that is undone.
std::string DecodeLegacyName(const std::string& bytes);
