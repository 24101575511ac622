// Loading a picture from an archive item: holding the item's bytes, then decoding them as a
// file's, with the archive's failures kept as their kinds.
#include "image/ovanta_io.h"

#include <algorithm>
#include <cstring>

#include "core/archive_entry_source.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "image/buffered_read_stream.h"
#include "image/file_types.h"
#include "image/format_detection.h"
#include "image/frame_suffix.h"
#include "image/resample.h"
#include "image/scope_guards.h"
#include "platform/exceptions.h"
#include "platform/file_operations.h"
#include "platform/start_trace.h"

// --- archives ---

bool TOvantaIO::LoadArchiveImage(TOVStream* stream, const TOVPictureSource& source) {
    CheckTarget();
    aborting_ = AbortRequested();
    ClearLastError();
    passwordRequiredFor_ = {};
    TProgressRec progress = MakeProgressRec();
    BeginWork(ovftBeforeLoad);
    TOnException endWork([this] { EndFailedWork(); });
    params_.ResetInfo(0);
    {
        // The size is forgotten, not the size the caller asked the picture decoded for.
        TRestore<int32_t> desiredWidth(params_.DesiredWidth, params_.DesiredWidth);
        TRestore<int32_t> desiredHeight(params_.DesiredHeight, params_.DesiredHeight);
        params_.SetWidth(0);
        params_.SetHeight(0);
    }
    params_.SourceWidth = params_.SourceHeight = 0;
    params_.FileType = 0;

    const std::shared_ptr<IOVArchiveEntrySource> archives = ArchiveEntrySource();
    if (!archives) {
        progress.Fail("Archives cannot be read here", TOVErrorKind::Unsupported);
        return EndAborted();
    }
    if (!HoldArchiveItem(stream, source, *archives, progress)) return EndAborted();
    params_.ImageCount = archiveItemCount_;
    const TFileType kind = FixedFileTypeOfName(archiveItemPath_, false, false);
    if (kind == ftZIP) {
        progress.Fail("An archive inside an archive is not opened: " + archiveItemPath_, TOVErrorKind::Unsupported);
        return EndAborted();
    }
    DecodeHeldItem(kind);
    ov::TraceStart("picture: decoded");
    if (stream) {
        archiveStream_.reset();
        archiveKey_.clear();
    }
    params_.FileName = source.IsArchiveItem() ? archiveFileName_ : source.File;
    EndWork(ovftAfterLoad);
    return !aborting_;
}

// The item's bytes in archiveStream_: an item by its catalogue and number, a path by its
// archive's name and inner path; kept for the next load of the same item. False when they cannot
// be read (the reason is in progress; one that wants a password is noted for the GUI thread).
bool TOvantaIO::HoldArchiveItem(TOVStream* stream, const TOVPictureSource& source, IOVArchiveEntrySource& archives,
                                TProgressRec& progress) {
    // (A path that names the archive alone names item ImageIndex.)
    const bool byCatalog = source.IsArchiveItem();
    std::string archiveFile, inner;
    if (!byCatalog && !stream && !archives.SplitPath(source.File, archiveFile, inner)) archiveFile = source.File;
    if (!inner.empty() && inner.front() == '/') inner.erase(0, 1);
    const int32_t index = byCatalog ? source.Item : inner.empty() ? params_.ImageIndex : -1;
    const std::string key = byCatalog ? std::string() : source.File + "|" + (inner.empty() ? std::to_string(index) : inner);
    const bool same = byCatalog ? archiveSource_.Catalog == source.Catalog && archiveSource_.Item == source.Item
                                : !archiveSource_.Catalog && !archiveKey_.empty() && key == archiveKey_;

    if (stream || !same || !archiveStream_) {
        archiveStream_.reset();
        archiveKey_.clear();
        archiveSource_ = {};
        // No password prompt while loading asynchronously, nor on a loader thread (which does
        // not read AsyncMode: the GUI thread may be restoring it).
        const bool prompt = !InsideLoaderThread() && !AsyncMode;
        TOVArchiveEntry entry;
        ov::TraceStart("picture: item read begins");
        const bool read = byCatalog ? archives.ReadItem(source.Catalog, index, entry)
                          : stream  ? archives.ReadStreamEntry(*stream, index, prompt, entry)
                                    : archives.ReadEntry(archiveFile, inner, index, prompt, entry);
        archiveItemCount_ = entry.ItemCount;
        params_.ImageCount = entry.ItemCount;
        if (!read) {
            if (entry.Error.NeedsPassword() && !stream) {
                // The same picture again, through the catalogue read (a path is not looked up again).
                passwordRequiredFor_ = byCatalog      ? TOVPictureSource::OfItem(source.Catalog, index, PageInItem)
                                       : entry.Catalog ? TOVPictureSource::OfItem(entry.Catalog, entry.Item)
                                                       : TOVPictureSource::OfFile(source.File, inner.empty() ? index : 0);
                passwordWanted_ = entry.Error.Kind;
                passwordGeneration_ = entry.PasswordGeneration;
            }
            progress.Fail(entry.Error);
            return false;
        }
        archiveStream_ = std::move(entry.Data);
        ov::TraceStart("picture: item read");
        archiveItemPath_ = entry.ItemPath;
        archiveFileName_ = byCatalog ? entry.ArchiveFile : source.File;
        if (!stream) {
            archiveKey_ = key;
            if (byCatalog) archiveSource_ = TOVPictureSource::OfItem(source.Catalog, index);
        }
    }
    return true;
}

// The held item decoded, known by its name first; a picture whose name says otherwise is known
// by its content. Its outcome is in aborting_.
void TOvantaIO::DecodeHeldItem(TFileType kind) {
    archiveStream_->Seek(0, TSeekOrigin::soBeginning);
    TRestore<bool> inside(insideArchive_, true);
    // Here ImageIndex names the archive's item; the picture in it shows the page asked for.
    TRestore<int32_t> frame(params_.ImageIndex, std::max(PageInItem, 0));
    if (LoadStreamAs(*archiveStream_, kind) || kind == 0 || AbortRequested()) return;
    archiveStream_->Seek(0, TSeekOrigin::soBeginning);
    const TFileType byContent = DetectStreamFormat(*archiveStream_);
    archiveStream_->Seek(0, TSeekOrigin::soBeginning);
    if (byContent == 0 || byContent == kind || byContent == ftZIP) return;
    aborting_ = false;
    ClearLastError();
    (void)LoadStreamAs(*archiveStream_, byContent);  // told by aborting_
}
