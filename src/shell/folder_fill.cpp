// Filling the thumbnail view from a folder on disk: the listing runs on its worker and hands its
// batches over as queued calls; each batch becomes entries under one update lock, so the layout
// runs once per batch, and the entries' pictures load on demand as the archive entries' do.
#include <QMetaObject>
#include <algorithm>

#include "core/string_utils.h"
#include "shell/browsing.h"
#include "shell/folder_fill.h"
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

void TOVBrowsing::FillFromFolder(const std::string& folder, bool showHidden, TOVOvantaMViewDefaultText topKind,
                                 TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind) {
    folderFill_.Stop();
    folderFill_.Folder = ov::ExcludeTrailingPathDelimiter(folder);
    folderFill_.Texts = {topKind, infoKind, bottomKind};
    const uint64_t generation = folderFill_.Generation;
    TOVFolderListingOptions options;
    options.ShowHidden = showHidden;
    // The workers only post: this object joins them before it goes, so the pointer stays good
    // for as long as they can use it, and a call still queued then goes with it.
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

void TOVBrowsing::TakeFolderBatch(uint64_t generation, std::vector<TOVFolderItem>& items) {
    if (generation != folderFill_.Generation || !folderFill_.Listing) return;  // an earlier listing's
    const std::string base = ov::IncludeTrailingPathDelimiter(folderFill_.Folder);
    const auto& [top, info, bottom] = folderFill_.Texts;
    view_.LockUpdate();
    for (const TOVFolderItem& item : items) {
        const int index = view_.InsertFileEntry(view_.EntryCount(), base + item.Name, true, top, info, bottom, false, item.IsFolder);
        view_.SetEntryFileSize(index, item.Size);
        view_.SetEntryCreateDate(index, item.Created);
        view_.SetEntryEditDate(index, item.Edited);
        view_.SetEntryUserValue(index, -1);  // no archive item
        view_.SetEntryListedOnDisk(index);
    }
    view_.UnlockUpdate();
    ov::TraceStart("folder: batch listed");
    view_.EntriesAdded();
    if (view_.OnFolderBatch) view_.OnFolderBatch(view_, int(items.size()));
}

void TOVBrowsing::EndFolderListing(uint64_t generation, const std::string& error) {
    if (generation != folderFill_.Generation || !folderFill_.Listing) return;
    folderFill_.Listing.reset();  // its worker has nothing left to do but return
    ov::TraceStart("folder: listing ended");
    if (view_.OnFolderListed) view_.OnFolderListed(view_, error);
    view_.RestartPreviewDelay();  // the first entry is settled now
}

