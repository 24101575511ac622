// Archives inside archives: the catalogue an inner archive is an item of, and the private copy of
// that item the inner archive is read from.
#include "archive/archive_catalog.h"

#include <sys/mman.h>

#include "archive/archive_path.h"
#include "core/archive_entry_source.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "platform/exceptions.h"
#include "platform/open_copies.h"

std::shared_ptr<TOVArchiveCatalog> TOVArchiveCatalog::OpenParent(const std::string& fileName, std::string& item) {
    const size_t last = fileName.rfind('/');
    if (last == std::string::npos || !NameHasArchiveExtension(std::string_view(fileName).substr(last + 1))) return nullptr;
    // The nearest part before it that is an archive: a file on disk, or one inside another (not a
    // folder named like one).
    for (size_t slash = last; slash != std::string::npos && slash > 0; slash = fileName.rfind('/', slash - 1)) {
        const std::string parent = fileName.substr(0, slash);
        std::string archive, inner;
        if (!SplitArchivePath(parent, true, archive, inner) || !inner.empty()) continue;
        std::shared_ptr<TOVArchiveCatalog> catalog = Open(parent);
        if (catalog->depth_ >= kMaxArchiveDepth)
            throw EOV7zException(ov::FormatText("\"%s\" lies deeper than %d archives inside each other: it is not opened",
                                                ov::ExtractFileName(fileName).c_str(), kMaxArchiveDepth),
                                 TOVErrorKind::Unsupported);
        item = fileName.substr(slash + 1);
        return catalog;
    }
    return nullptr;
}

TOVArchiveCatalog::TInside TOVArchiveCatalog::CopyOf(std::shared_ptr<TOVArchiveCatalog> parent, const std::string& item,
                                                     const std::string& fileName) {
    const std::string name = ov::ExtractFileName(fileName);
    const int32_t index = parent->IndexOfPath(item);
    if (index < 0 || parent->ItemIsFolder(index))
        throw EOV7zException(ov::FormatText("Cannot open file \"%s\"", fileName.c_str()));
    // Held in memory when small (the entry cap), else in a private copy on disk; unnamed either
    // way, so nothing of it outlives the catalogue.
    TOVError why;
    int fd = -1;
    if (parent->ItemSize(index) <= EntryCapBytes()) fd = ::memfd_create("quorvix-inner-archive", MFD_CLOEXEC);
    if (fd < 0) fd = NewPrivateTemporaryFile(&why);
    if (fd < 0) throw EOV7zException(TOVError(why.Kind, "\"" + name + "\" cannot be read: " + why.Message));
    TInside inside;
    inside.copyPath = "/proc/self/fd/" + std::to_string(fd);
    inside.copy = std::make_unique<TOVFileStream>(fd, inside.copyPath);
    const TOVError error = parent->ExtractItem(index, *inside.copy);
    if (error.Failed()) {
        // Named as the archive inside: the user knows it by that name.
        throw EOV7zException(TOVError(error.Kind, "\"" + name + "\" inside \"" + ov::ExtractFileName(parent->FileName()) +
                                                      "\" cannot be read: " + error.Message));
    }
    inside.parent = std::move(parent);
    return inside;
}
