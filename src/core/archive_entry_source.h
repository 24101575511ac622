#pragma once
// How the image loader reaches the items of archives without depending on the archive layer:
// the archive layer installs its implementation at start-up (RegisterArchiveEntrySource), as the
// codecs install their readers. The source is called from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/picture_source.h"
#include "core/stream.h"
#include "platform/error_kind.h"

struct TOVArchiveEntry {
    std::unique_ptr<TOVStream> Data;        // the item's bytes: in memory, or a private temporary copy over the cap
    std::string ItemPath;                   // its stored path, "/" separated
    std::string ArchiveFile;                // the archive's file (empty for an archive in a stream)
    int32_t ItemCount = 0;                  // items of the archive
    TOVError Error;                         // why it could not be read
    uint64_t PasswordGeneration = 0;        // the archive's password generation the read was made under
    // The catalogue and item read (null for an archive in a stream): a retry acts on them, never
    // on whatever the archive's name holds by then.
    std::shared_ptr<TOVArchiveCatalog> Catalog;
    int32_t Item = -1;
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
    // Reads item index of the catalogue the caller holds, through that catalogue (an archive
    // rewritten on disk since it was listed fails). Never prompts.
    virtual bool ReadItem(const std::shared_ptr<TOVArchiveCatalog>& catalog, int32_t index, TOVArchiveEntry& entry) = 0;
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

// The most bytes of one archive item held whole in memory: the EntryCapMB setting, by default the
// smaller of 256 MB and a 16th of the machine's memory. A larger item is read only when its first
// bytes may begin a picture, and then through a private temporary copy.
int64_t EntryCapBytes();
// Tests: another cap for this process; 0 goes back to the setting.
void SetEntryCapBytes(int64_t bytes);
// The first bytes read of an item before it is read whole.
constexpr int64_t kEntryHeadBytes = 64 * 1024;
// Whether an item's first bytes may begin a picture that a reader reads. The picture layer sets
// the test; until then every head may.
void SetPictureHeadCheck(std::function<bool(const std::vector<uint8_t>& head)> check);
bool MayBePictureHead(const std::vector<uint8_t>& head);
