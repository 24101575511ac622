// Filling the thumbnail view from a folder on disk: the listing runs on its worker and hands its
// batches over as queued calls; each batch becomes entries under one update lock, so the layout
// runs once per batch, and the entries' pictures load on demand as the archive entries' do.
#include <QMetaObject>
#include <algorithm>

#include "core/string_utils.h"
#include "mview/folder_fill.h"
#include "mview/ovanta_mview.h"
#include "platform/start_trace.h"

void TOVFolderFill::Stop() {
    ++Generation;
    if (Listing) {
        Listing->Cancel();
        Stopped.push_back(std::move(Listing));
    }
    // Joining a worker that has returned waits for nothing.
    std::erase_if(Stopped, [](const std::unique_ptr<TOVFolderListing>& listing) { return listing->Finished(); });
}

void TOVFolderFill::StopAndJoin() {
    Stop();
    Stopped.clear();
}

void TOVCustomMView::FillFromFolder(const std::string& folder, bool showHidden, TOVOvantaMViewDefaultText topKind,
                                    TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind) {
    AssertGuiThread();
    folderFill_.Stop();
    folderFill_.Folder = ov::ExcludeTrailingPathDelimiter(folder);
    folderFill_.Texts = {topKind, infoKind, bottomKind};
    const uint64_t generation = folderFill_.Generation;
    TOVFolderListingOptions options;
    options.ShowHidden = showHidden;
    // The workers only post: the view joins them before it goes, so the pointer stays good for
    // as long as they can use it, and a call still queued then goes with the view.
    folderFill_.Listing = std::make_unique<TOVFolderListing>(
        folderFill_.Folder, options,
        [this, generation](std::vector<TOVFolderItem> items) {
            QMetaObject::invokeMethod(
                this, [this, generation, items = std::move(items)]() mutable { TakeFolderBatch(generation, items); },
                Qt::QueuedConnection);
        },
        [this, generation](std::string error) {
            QMetaObject::invokeMethod(
                this, [this, generation, error = std::move(error)] { EndFolderListing(generation, error); },
                Qt::QueuedConnection);
        });
}

void TOVCustomMView::TakeFolderBatch(uint64_t generation, std::vector<TOVFolderItem>& items) {
    if (generation != folderFill_.Generation || !folderFill_.Listing) return;  // an earlier listing's
    const std::string base = ov::IncludeTrailingPathDelimiter(folderFill_.Folder);
    const auto& [top, info, bottom] = folderFill_.Texts;
    LockUpdate();
    for (const TOVFolderItem& item : items) {
        const int index = InsertFileEntry(EntryCount(), base + item.Name, true, top, info, bottom, false, item.IsFolder);
        TOVImageInfo& e = *At(index);
        e.FileSize = item.Size;
        e.CreateDate = item.Created;
        e.EditDate = item.Edited;
        e.UserValue = -1;  // no archive item
        e.OnDisk = true;
        e.LookedUp = true;  // the listing gave what the file system knows
    }
    UnlockUpdate();
    ov::TraceStart("folder: batch listed");
    Update();
    SelectionChanged();
    if (OnFolderBatch) OnFolderBatch(*this, int(items.size()));
}

void TOVCustomMView::EndFolderListing(uint64_t generation, const std::string& error) {
    if (generation != folderFill_.Generation || !folderFill_.Listing) return;
    folderFill_.Listing.reset();  // its worker has nothing left to do but return
    ov::TraceStart("folder: listing ended");
    if (OnFolderListed) OnFolderListed(*this, error);
    previewTimer_.stop();
    RequestPreviewUpdate();  // the first entry is settled now
}

bool TOVCustomMView::EntryOnDisk(int index) const {
    const TOVImageInfo* e = At(index);
    return e && e->OnDisk;
}
