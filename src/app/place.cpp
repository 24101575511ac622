/*
 * Makes and moves TOVPlace values: the factories keep one form per path (a folder on disk ends
 * with its delimiter, an archive's file does not, an inner folder is "" or "a/b/"), and Path, Up
 * and Child derive strings and places from the kind. FromPath settles disk against archive through
 * SplitArchivePath, so leaving an archive upward or entering one as a child goes through it as
 * well.
 */
#include "app/place.h"

#include "archive/archive_path.h"
#include "core/string_utils.h"

const std::string TOVPlace::kNone;

namespace {

// "a/b/" from "/a/b", "a/b/" or "/" alike; "" for the root.
std::string InnerFolderForm(std::string inner) {
    while (!inner.empty() && inner.front() == '/') inner.erase(0, 1);
    while (!inner.empty() && inner.back() == '/') inner.pop_back();
    // For example "/a/b/" loses its outer slashes to "a/b" and becomes "a/b/"; "/" and "" both
    // give "".
    return inner.empty() ? inner : inner + '/';
}

}  // namespace

TOVPlace TOVPlace::OnDisk(const std::string& folder) {
    TOVPlace here;
    // An empty folder gives the None place, for which Empty() is true.
    if (folder.empty()) return here;
    here.kind_ = TKind::Disk;
    here.place_ = ov::IncludeTrailingPathDelimiter(folder);
    return here;
}

TOVPlace TOVPlace::InArchive(const std::string& archive, const std::string& innerFolder) {
    TOVPlace here;
    if (archive.empty()) return here;
    here.kind_ = TKind::ArchiveFolder;
    here.place_ = ov::ExcludeTrailingPathDelimiter(archive);
    here.inner_ = InnerFolderForm(innerFolder);
    return here;
}

TOVPlace TOVPlace::AllOf(const std::string& archive) {
    // An empty archive name stays None here, so its kind is not changed to flat.
    TOVPlace here = InArchive(archive, {});
    if (!here.Empty()) here.kind_ = TKind::ArchiveFlat;
    return here;
}

TOVPlace TOVPlace::FromPath(const std::string& path) {
    if (path.empty()) return {};
    std::string archive, inner;
    if (SplitArchivePath(path, true, archive, inner)) return InArchive(archive, inner);
    return OnDisk(path);
}

std::string TOVPlace::Path() const {
    switch (kind_) {
    case TKind::None: return {};
    case TKind::Disk: return place_;
    case TKind::ArchiveFolder: return ArchiveEntryPath(place_, inner_);
    case TKind::ArchiveFlat: return place_;
    }
    return {};
}

TOVPlace TOVPlace::Up() const {
    switch (kind_) {
    case TKind::None: return {};
    // Out of an archive inside another: into the folder of the outer one that holds it.
    case TKind::ArchiveFlat: return FromPath(ov::ExtractFilePath(place_));
    case TKind::Disk: {
        const std::string here = ov::ExcludeTrailingPathDelimiter(place_);
        // An empty path or "/" has nothing above it.
        if (here.empty() || here == "/") return {};
        const std::string up = ov::ExtractFilePath(here);
        return up.empty() ? TOVPlace() : OnDisk(up);
    }
    case TKind::ArchiveFolder: {
        // At the root, Up goes to the folder that holds the archive's file; FromPath makes that an
        // archive folder when it is itself inside an archive.
        if (inner_.empty()) return FromPath(ov::ExtractFilePath(place_));
        const std::string folder = inner_.substr(0, inner_.size() - 1);
        const size_t slash = folder.rfind('/');
        // For example inner "a/b/" gives "a/b", its last slash at 1, and so InArchive with "a",
        // stored as "a/"; inner "a/" has no slash left and goes to the root.
        return InArchive(place_, slash == std::string::npos ? std::string() : folder.substr(0, slash));
    }
    }
    return {};
}

TOVPlace TOVPlace::Child(const std::string& name) const {
    switch (kind_) {
    case TKind::Disk: return OnDisk(place_ + name);
    // An archive inside the archive is entered at its root (a folder named like one stays a folder).
    case TKind::ArchiveFolder:
        return NameHasArchiveExtension(name) ? FromPath(ArchiveEntryPath(place_, inner_ + name) + "/") : InArchive(place_, inner_ + name);
    // A flat listing or the None place has no children: the result is None.
    default: return {};
    }
}
