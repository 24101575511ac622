// The thumbnail view's attached preview: the current entry is shown there after a short delay
// (each selection change restarts it, so a quick series loads one picture), and the preview's
// previous and next buttons move the current entry.
#include "archive/archive_catalog.h"
#include "mview/display_copy.h"
#include "mview/icon_images.h"
#include "mview/ovanta_mview.h"
#include "view/ovanta_view.h"
#include "platform/start_trace.h"

void TOVCustomMView::SetAttachedOvantaView(TOvantaView* view) {
    if (view == attached_) return;
    DetachPreview();
    attached_ = view;
    shownKey_.clear();
    if (!view) return;
    attachedListener_ = view->AddListener(
        [this](void*, TOVView&, int kind) {
            if (kind == TOvantaView::kPictureInPlace) KeepPreviewShown();
            if (kind == 2 || kind == TOvantaView::kPictureInPlace) loads_.SendBackground();  // held while it loaded
            if (kind != 1) return;  // the preview goes away: nothing to detach from any more
            attached_ = nullptr;
            attachedListener_ = 0;
            previewTimer_.stop();
        },
        nullptr);
    TOVButtonInteraction& buttons = view->ButtonInteraction();
    buttons.ClickCallback = [this](TOvantaView&, TOVVButton button, Qt::MouseButton mouse,
                                   Qt::KeyboardModifiers shift, bool& handled) {
        handled = (button == ovbtPrevious || button == ovbtNext) && mouse == Qt::LeftButton;
        if (handled) Navigate(button == ovbtNext, shift & Qt::ShiftModifier);
    };
    buttons.StateCallback = [this](TOvantaView&, TOVVButton button, bool&, bool& enabled) {
        const int current = selection_.Current();
        if (button == ovbtPrevious) enabled = selection_.VisibleNeighbour(current, -1) >= 0;
        if (button == ovbtNext) enabled = selection_.VisibleNeighbour(current < 0 ? -1 : current, 1) >= 0;
    };
    RequestPreviewUpdate();
}

void TOVCustomMView::DetachPreview() {
    previewTimer_.stop();
    if (!attached_) return;
    attached_->RemoveListener(attachedListener_);
    TOVButtonInteraction& buttons = attached_->ButtonInteraction();
    buttons.ClickCallback = nullptr;
    buttons.StateCallback = nullptr;
    attached_ = nullptr;
    attachedListener_ = 0;
}

void TOVCustomMView::Navigate(bool next, bool toEnd) {
    const int current = selection_.Current();
    int target;
    if (toEnd)
        target = next ? selection_.VisibleNeighbour(EntryCount(), -1) : selection_.VisibleNeighbour(-1, 1);
    else
        target = selection_.VisibleNeighbour(current < 0 && next ? -1 : current, next ? 1 : -1);
    if (target < 0 || target == current || !AllowSelection(target)) return;
    selection_.Pick(target, false, SelectionRules(), true);
    selection_.SetAnchor(target);
    ScrollToEntry(target);
    viewport()->update();
    SelectionChanged();
}

void TOVCustomMView::RequestPreviewUpdate() {
    if (!attached_ || UpdateLocked()) return;
    if (PreviewKey(selection_.Current()) == shownKey_) {  // shown already (or being loaded)
        previewTimer_.stop();
        return;
    }
    // While a folder is listed its first entry may change with each batch: the preview waits a
    // moment for the listing (not longer) instead of loading each.
    if (FolderListingRunning()) {
        if (!previewTimer_.isActive()) previewTimer_.start(std::max(PreviewDelayMs, 1));
        return;
    }
    // A change after a quiet spell shows at once; changes that come while a load runs or soon
    // after one began (a key held down) are gathered into one load after them.
    const bool quiet = !previewTimer_.isActive() && !attached_->LoadRunning() &&
                       (!lastPreviewLoad_.isValid() || lastPreviewLoad_.elapsed() >= PreviewDelayMs);
    if (PreviewDelayMs <= 0 || quiet) {
        UpdateAttachedNow();
        return;
    }
    previewTimer_.start(PreviewDelayMs);  // restarted by every request
}

// A picture the preview showed before for the item or file: shown at once, sharp, fitted as the picture
// will be, while the item is read again.
void TOVCustomMView::FindKeptPreview(const TOVPreviewSubject& subject) {
    if (!attached_ || !attached_->ReducedLoads || !TOVKeptPreviews::Available()) return;
    if (!keptPreviews_) keptPreviews_ = std::make_unique<TOVKeptPreviews>();
    const uint64_t serial = previewSerial_;
    keptPreviews_->Find(subject, attached_->IO().Params().JPEG_EnableAdjustOrientation,
                        [this, serial](std::shared_ptr<const TOVBitmap> picture, int originalWidth, int originalHeight) {
                            if (!picture) return;
                            QImage image = MakeDisplayCopy(*picture, QSize(picture->Width(), picture->Height()), rfNone, false);
                            QMetaObject::invokeMethod(this, [this, serial, image = std::move(image), originalWidth, originalHeight] {
                                if (serial != previewSerial_ || !attached_) return;
                                keptPreviewShown_ = true;
                                ov::TraceStart("preview: kept picture shown");
                                attached_->ShowStandIn(image, QSize(originalWidth, originalHeight));
                            }, Qt::QueuedConnection);
                        });
}

// The picture the preview shows now for an archive item or a file is kept for the next time (unless it
// came from there), with the size of the picture it shows.
void TOVCustomMView::KeepPreviewShown() {
    if (!attached_ || !attached_->ReducedLoads || keptPreviewShown_ || !TOVKeptPreviews::Available()) return;
    const int current = selection_.Current();
    const TOVImageInfo* e = At(current);
    if (!e || PreviewKey(current) != shownKey_) return;
    const TOVEntryHandle item = ArchiveItemOf(*e);
    const TOVPreviewSubject subject = item.IsItem() ? TOVPreviewSubject{item, {}} : TOVPreviewSubject{{}, e->FileName};
    // Read only: the preview keeps its reduced copies and the load it may run in full.
    const TOVBitmap* shown = attached_->ShownBitmap();
    if (!shown || shown->IsEmpty()) return;
    auto copy = std::make_shared<TOVBitmap>();
    copy->SetLocation(ovMemory);
    copy->Assign(*shown);
    const TIOParams& params = attached_->IO().Params();
    int originalWidth = params.SourceWidth > 0 ? params.SourceWidth : copy->Width();
    int originalHeight = params.SourceHeight > 0 ? params.SourceHeight : copy->Height();
    if ((copy->Width() > copy->Height()) != (originalWidth > originalHeight)) std::swap(originalWidth, originalHeight);  // turned
    if (!keptPreviews_) keptPreviews_ = std::make_unique<TOVKeptPreviews>();
    const QSize area = attached_->ReducedLoadBox();
    keptPreviews_->Keep(subject, params.JPEG_EnableAdjustOrientation, area.width(), area.height(), std::move(copy),
                        originalWidth, originalHeight);
}

std::string TOVCustomMView::PreviewKey(int index) const { return EntryFileName(index) + "~" + std::to_string(index); }

// The entry's thumbnail stands in for its picture while the preview loads it.
void TOVCustomMView::ShowThumbnailInPreview(const TOVImageInfo& e) {
    if (!attached_ || e.CachedImage == kNoStoreHandle || keptPreviewShown_) return;
    attached_->ShowStandIn(copies_.Cache().Image(e.CachedImage), QSize(e.OriginalWidth, e.OriginalHeight));
}

void TOVCustomMView::UpdateAttachedNow() {
    previewTimer_.stop();
    if (!attached_ || UpdateLocked()) return;
    const int current = selection_.Current();
    const std::string name = EntryFileName(current);
    const std::string key = PreviewKey(current);
    if (key == shownKey_) return;
    if (changedHintShown_) {  // said of the entry shown before
        attached_->HideInteractionHint();
        attached_->viewport()->update();
        changedHintShown_ = false;
    }
    try {
        const TOVImageInfo* e = At(current);
        if (StoreType == ovtNormal && e && e->Image != kNoStoreHandle) {
            TOVBitmap* target = attached_->IOBitmap();
            model_.List().Store().CopyTo(e->Image, *target);
            attached_->ImageChange(0);
            attached_->Update();
        } else if (!name.empty() && e && e->Kind != kEntryFolder && e->Kind != kEntryStockFolder &&
                   !NameSaysNotAPicture(name)) {  // a video or a text is never read to be previewed
            // An archive item by its catalogue and number: another item of the same name must
            // not stand in for it.
            const TOVEntryHandle item = ArchiveItemOf(*e);
            // Rewritten since the grid was filled, the archive's item numbers may name other
            // pictures now: none is shown for this entry, and the view says why.
            if (item.IsItem() && item.Catalog->ChangedOnDisk()) {
                attached_->Blank();
                attached_->ShowInteractionHint(0, kArchiveChangedHint, attached_->viewport()->width() / 2, 8, kArchiveChangedHint, true);
                attached_->viewport()->update();
                changedHintShown_ = true;
                shownKey_ = key;
                return;
            }
            ov::TraceStart("preview: load asked");
            lastPreviewLoad_.start();
            // An entry shows its first page.
            if (!item.IsItem()) attached_->IO().Params().ImageIndex = 0;
            const bool loaded = item.IsItem() ? attached_->IO().LoadFrom(TOVPictureSource::OfItem(item.Catalog, item.Item))
                                              : attached_->IO().LoadFromFileByExt(name, true);
            ++previewSerial_;
            keptPreviewShown_ = false;
            if (!loaded) {
                attached_->Blank();
            } else {
                ShowThumbnailInPreview(*e);
                FindKeptPreview(item.IsItem() ? TOVPreviewSubject{item, {}} : TOVPreviewSubject{{}, name});
            }
        } else {
            attached_->Blank();
        }
    } catch (const std::exception&) {
        // The preview shows what it could; a failed picture is not an error of the browser.
    }
    shownKey_ = key;
}
