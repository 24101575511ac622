#pragma once
// How the image loader reaches the items of archives without depending on the archive layer:
// the archive layer installs its implementation at start-up (RegisterArchiveEntrySource), as the
// codecs install their readers. The source is called from any thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/error_kind.h"
#include "core/stream.h"

struct TOVArchiveEntry {
    std::unique_ptr<TOVMemoryStream> Data;  // the item's bytes
    std::string ItemPath;                   // its stored path, "/" separated
    int32_t ItemCount = 0;                  // items of the archive
    TOVError Error;                         // why it could not be read
};

class IOVArchiveEntrySource {
public:
    virtual ~IOVArchiveEntrySource() = default;
    // Whether the path is, or leads into, an existing archive file, decided from the path alone
    // (never from the content). inner is the rest after the archive's name ("", "/", "/a/b.jpg").
    virtual bool SplitPath(const std::string& path, std::string& archiveFile, std::string& inner) = 0;
    // Reads one item into memory: by its inner path when given, else by index. Prompts for a
    // password only when prompt is set and the caller is the GUI thread.
    virtual bool ReadEntry(const std::string& archiveFile, const std::string& innerPath, int32_t index, bool prompt,
                           TOVArchiveEntry& entry) = 0;
    // The same from an archive held in a stream, opened for this call only.
    virtual bool ReadStreamEntry(TOVStream& archive, int32_t index, bool prompt, TOVArchiveEntry& entry) = 0;
    // The number of items of an archive file; 0 on any error.
    virtual int ItemCount(const std::string& archiveFile) = 0;
    // Whether the data at the stream's position looks like an archive (the last content test).
    virtual bool IsArchiveStream(TOVStream& stream) = 0;
};

void SetArchiveEntrySource(std::shared_ptr<IOVArchiveEntrySource> source);
// The installed source, or null when archives cannot be read.
std::shared_ptr<IOVArchiveEntrySource> ArchiveEntrySource();
