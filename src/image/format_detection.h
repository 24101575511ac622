#pragma once
#include <cstdint>
#include <vector>
// Recognition of file kinds by content and by name. Reads the format list; any thread once the
// list is filled. Never raises.
#include <string>

#include "core/file_format_registry.h"

class TOVStream;

// The kind of the data at the stream's position by its first bytes; the position is kept.
TFileType DetectStreamFormat(TOVStream& stream);
// Whether a file's first bytes may begin a picture that a reader reads (an empty head may).
bool HeadMayBePicture(const std::vector<uint8_t>& head);

// Mode 0: content only; 1: content confirmed by the extension; 2: content, else extension.
TFileType DetectFileFormat(const std::string& fileName, int mode = 2);

// The kind by a fixed table of extension patterns that does not depend on the format list.
TFileType FixedFileTypeOfName(const std::string& fileName, bool includeAVI = false, bool fallBack = true);

// Whether the name is of a kind that can be loaded (videos only with includeVideos).
bool IsLoadableFile(const std::string& fileName, bool includeVideos = false);

// Images (pages, frames, archive items) in the file; 0 when it cannot tell.
int CountImagesInFile(const std::string& fileName);

// True when the name's extension matches one of the ";"-separated "*.EXT" patterns.
bool NameMatchesPatterns(const std::string& fileName, const std::string& patterns);
