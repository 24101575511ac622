#pragma once
// Where the grid is: a folder on disk, a folder inside an archive, or an archive's every file at
// once (Flat View). The window keeps its place, compares it and goes up from it as this value; a
// path is turned into one once, where it comes in (the tree's report, a dialog, the command line,
// an entry of the grid), and Path() is the string the tree and the fill take at their door.
// A plain value: any thread.
#include <string>

class TOVPlace {
public:
    TOVPlace() = default;
    static TOVPlace OnDisk(const std::string& folder);
    // innerFolder: "" is the root, else "a/b" with or without its slashes.
    static TOVPlace InArchive(const std::string& archive, const std::string& innerFolder);
    static TOVPlace AllOf(const std::string& archive);
    // A folder's path as the tree and the user give it: inside an archive when a part of it names
    // an existing archive, else a folder on disk; "" is nowhere.
    static TOVPlace FromPath(const std::string& path);

    bool Empty() const { return kind_ == TKind::None; }
    bool IsOnDisk() const { return kind_ == TKind::Disk; }
    bool IsInArchive() const { return kind_ == TKind::ArchiveFolder || kind_ == TKind::ArchiveFlat; }
    bool IsFlat() const { return kind_ == TKind::ArchiveFlat; }
    bool AtArchiveRoot() const { return kind_ == TKind::ArchiveFolder && inner_.empty(); }
    // The archive's file (empty on disk).
    const std::string& Archive() const { return IsInArchive() ? place_ : kNone; }
    // The folder inside the archive: "" the root, else "a/b/".
    const std::string& Inner() const { return inner_; }
    // The folder on disk with its trailing "/", the archive's folder as "ARCHIVE/a/b/" (its root
    // "ARCHIVE/"), the flat listing as the archive's file.
    std::string Path() const;
    // One level up: the parent folder; out of an archive's root (or its flat listing) into the
    // folder that holds it; nowhere above "/".
    TOVPlace Up() const;
    // A folder of this one, by its name.
    TOVPlace Child(const std::string& name) const;

    bool operator==(const TOVPlace& other) const = default;

private:
    enum class TKind { None, Disk, ArchiveFolder, ArchiveFlat };
    static const std::string kNone;
    TKind kind_ = TKind::None;
    std::string place_;  // the folder on disk (with its "/"), or the archive's file
    std::string inner_;
};
