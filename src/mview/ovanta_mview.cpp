/*
 * Implements the thumbnail view's entry operations. It reads and writes the fields of entries kept
 * in the entry model; inserts, deletes and clears entries; stores loaded pictures and sorts.
 * Folder and archive fills are handed to the browsing controller. Each change first checks that it
 * runs on the GUI thread. It then updates the model, the selection, display copies, load
 * controller and text cache in an order that keeps them consistent. Reads give a fallback out of
 * range; some fill in file-system facts or load the picture on demand. Structural changes end in a
 * repaint plus change and selection notifications.
 */
#include "mview/ovanta_mview.h"

#include "mview/icon_images.h"

#include <QDate>
#include <QFontDatabase>
#include <QLocale>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "archive/archive_path.h"
#include "platform/exceptions.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "image/format_detection.h"
#include "mview/mview_input.h"
#include "platform/gui_thread.h"
#include "thumbnails/thumbnail_maker.h"

namespace {

QFont IconFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Points become pixels at 96 per inch: a 9 pt system font gets 12 px. A font given in pixels
    // reports a point size of -1 and is kept as it is.
    if (font.pointSizeF() > 0) font.setPixelSize(int(std::lround(font.pointSizeF() * 96.0 / 72.0)));
    return font;
}

std::string& TextField(TOVImageInfo& entry, TOVMTextPos position) {
    switch (position) {
    case ovmtpTop: return entry.TopText;
    case ovmtpBottom: return entry.BottomText;
    // Any position other than top and bottom maps to the info text.
    default: return entry.InfoText;
    }
}

}  // namespace

// Members are built in declaration order, so the selection gets the model's list before the body
// runs. The callbacks route marking to EntryMarked, user choice to OnImageSelect, and edits and
// clicks to the text editor handlers.
TOVCustomMView::TOVCustomMView(QWidget* parent)
    : TOVView(parent),
      selection_(model_.List(), {[this](TOVImageInfo& e, bool selected, bool userDriven) { EntryMarked(e, selected, userDriven); },
                          [this](int index) { if (OnImageSelect) OnImageSelect(*this, index); }}),
      input_(std::make_unique<TOVMInput>(*this, static_cast<TOVMInputHost&>(*this))),
      textEditor_(*this, [this](int index, TOVMTextPos position, std::string& text) { TextEditCommitted(index, position, text); },
                  [this](int target, QPoint at) { EditAfterClick(target, at); }) {
    // Each of the three text positions starts with the system font converted to pixels.
    for (QFont& font : fonts_) font = IconFont();
    // The view's background is the system window colour.
    const QColor window = palette().color(QPalette::Base);
    // Packed red in the low byte, then green, then blue: RGB (10, 20, 30) becomes 0x1E140A.
    SetBackground(TColor(window.red()) | TColor(window.green()) << 8 | TColor(window.blue()) << 16);
    model_.List().DefaultBackground = Background();
    // With an opaque viewport Qt skips erasing, so each paint must fill its whole region.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse moves arrive without a button held, for hover and hints.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    previewTimer_.setSingleShot(true);
    // Single shot: restarting the timer replaces the pending preview update.
    connect(&previewTimer_, &QTimer::timeout, this, [this] { UpdateAttachedNow(); });
    RecomputeTextLines();
}

TOVCustomMView::~TOVCustomMView() {
    // Folder listings post to the view: their workers are joined before anything goes.
    browsing_.reset();
    // The engine stops (its workers joined) before the entries and stores it feeds go away.
    loads_.Stop();
    // Detached last, once nothing can post to the view any more.
    DetachPreview();
}

void TOVCustomMView::AssertGuiThread() {
    // Asked once per thread (a thread is the GUI thread for all its life or never), so the check
    // costs a thread-local read: cheap enough for every build, and a breach is a data race.
    thread_local const bool onGuiThread = ov::IsGuiThread();
    // The flag is computed on each thread's first call, so any other thread aborts on every
    // change.
    if (!onGuiThread) qFatal("TOVCustomMView: entries are changed on the GUI thread only");
}



// --- reads ---

int TOVCustomMView::EntryCount() const { return model_.List().Count(); }

std::string TOVCustomMView::EntryFileName(int index) const {
    const TOVImageInfo* e = At(index);
    return e ? e->FileName : std::string();
}

int TOVCustomMView::EntryKind(int index) const {
    const TOVImageInfo* e = At(index);
    if (!e) return 0;
    // Kinds: 2 a folder, 1 something to open or not a loadable picture, 0 a picture.
    if (e->Kind == kEntryFolder || e->Kind == kEntryStockFolder) return 2;
    // An archive on disk is one to open, not a picture, whatever the format table says of it.
    if (e->OnDisk && IsArchivePath(e->FileName, false)) return 1;
    // A name carrying a frame suffix is checked without it.
    return IsLoadableFile(WithoutFrameSuffix(e->FileName), true) ? 0 : 1;
}

void TOVCustomMView::LookUpFileInfo(TOVImageInfo& entry) {
    // Runs at most once per entry; a FileSize of -1 marks an entry already found missing.
    if (entry.LookedUp || entry.FileSize == -1) return;
    entry.LookedUp = true;
    const std::string name = WithoutFrameSuffix(entry.FileName);
    if (IsArchivePath(name, true)) return;  // the fill gave what the archive knows
    if (name.empty()) {
        // No file name: size -1 and both dates 0, and LookedUp stops later attempts.
        entry.FileSize = -1, entry.CreateDate = entry.EditDate = 0;
        return;
    }
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) {
        entry.FileSize = -1, entry.CreateDate = entry.EditDate = 0;
        return;
    }
    // Unix seconds to 100-ns units since 1601.
    auto fileTime = [](const timespec& t) {
        // Example: tv_sec 0 gives 11644473600 × 10^7; tv_nsec is truncated to whole 100 ns units.
        return uint64_t(t.tv_sec + 11644473600LL) * 10000000ull + uint64_t(t.tv_nsec / 100);
    };
    entry.FileSize = int64_t(info.st_size);
    entry.EditDate = FileTimeToLocalDateTime(fileTime(info.st_mtim));
    // POSIX st_ctim is the status change time; when it converts to 0 the edit date stands in.
    entry.CreateDate = FileTimeToLocalDateTime(fileTime(info.st_ctim));
    if (entry.CreateDate == 0) entry.CreateDate = entry.EditDate;
}

TDateTime TOVCustomMView::EntryDateTaken(int index) const {
    // Checks the range itself before At, unlike the other reads.
    return index >= 0 && index < EntryCount() ? At(index)->DateTaken : 0;
}

TDateTime TOVCustomMView::EntryCreateDate(int index) {
    TOVImageInfo* e = ToChange(index);  // the first read looks the file up and stores what it found
    if (!e) return 0;
    // A zero date triggers the lookup, but LookUpFileInfo does the work only once.
    if (e->CreateDate == 0) LookUpFileInfo(*e);
    return e->CreateDate;
}

TDateTime TOVCustomMView::EntryEditDate(int index) {
    TOVImageInfo* e = ToChange(index);
    if (!e) return 0;
    if (e->EditDate == 0) LookUpFileInfo(*e);
    return e->EditDate;
}

int64_t TOVCustomMView::EntryFileSize(int index) const {
    const TOVImageInfo* e = At(index);
    return e ? e->FileSize : -1;
}

bool TOVCustomMView::EntryPictureKnown(int index) const {
    const TOVImageInfo* e = At(index);
    return e && (e->Image != kNoStoreHandle || e->CachedImage != kNoStoreHandle);
}

int TOVCustomMView::EntryWidth(int index) {
    TOVImageInfo* e = At(index);
    if (!e) return 0;
    // An image entry with neither picture is loaded synchronously on this thread; a failed load
    // turns it into an icon, and the answer is 0.
    if (e->Image == kNoStoreHandle && e->CachedImage == kNoStoreHandle && e->Kind == kEntryImage) LoadEntryNow(index);
    if (e->Image != kNoStoreHandle) return model_.List().Store().Width(e->Image);
    // The stored picture wins over the display-cache copy.
    return e->CachedImage != kNoStoreHandle ? copies_.Cache().Width(e->CachedImage) : 0;
}

int TOVCustomMView::EntryHeight(int index) {
    TOVImageInfo* e = At(index);
    if (!e) return 0;
    if (e->Image == kNoStoreHandle && e->CachedImage == kNoStoreHandle && e->Kind == kEntryImage) LoadEntryNow(index);
    if (e->Image != kNoStoreHandle) return model_.List().Store().Height(e->Image);
    return e->CachedImage != kNoStoreHandle ? copies_.Cache().Height(e->CachedImage) : 0;
}

int TOVCustomMView::EntryOriginalWidth(int index) const {
    const TOVImageInfo* e = At(index);
    if (!e) return 0;
    // The size recorded at load comes first; the store and cache hold what was kept, which may be
    // scaled down.
    if (e->OriginalWidth) return e->OriginalWidth;
    if (e->Image != kNoStoreHandle) return model_.List().Store().Width(e->Image);
    // The cached copy counts only for pictures, and only when icons are not forced.
    if (e->CachedImage != kNoStoreHandle && e->Kind == kEntryImage && !(geometry_.Params().Options & ovtxOnlyShowIcons))
        return copies_.Cache().Width(e->CachedImage);
    return 0;
}

int TOVCustomMView::EntryOriginalHeight(int index) const {
    const TOVImageInfo* e = At(index);
    if (!e) return 0;
    if (e->OriginalHeight) return e->OriginalHeight;
    if (e->Image != kNoStoreHandle) return model_.List().Store().Height(e->Image);
    if (e->CachedImage != kNoStoreHandle && e->Kind == kEntryImage && !(geometry_.Params().Options & ovtxOnlyShowIcons))
        return copies_.Cache().Height(e->CachedImage);
    return 0;
}

int64_t TOVCustomMView::EntryUserValue(int index) const {
    const TOVImageInfo* e = At(index);
    return e ? e->UserValue : -1;
}

int TOVCustomMView::EntryID(int index) const {
    const TOVImageInfo* e = At(index);
    return e ? e->ID : -1;
}

std::string TOVCustomMView::EntryTopText(int index) const {
    const TOVImageInfo* e = At(index);
    return e ? e->TopText : std::string();
}

std::string TOVCustomMView::EntryInfoText(int index) const {
    const TOVImageInfo* e = At(index);
    return e ? e->InfoText : std::string();
}

std::string TOVCustomMView::EntryBottomText(int index) const {
    const TOVImageInfo* e = At(index);
    return e ? e->BottomText : std::string();
}

bool TOVCustomMView::EntryChecked(int index) const {
    const TOVImageInfo* e = At(index);
    return e && e->Checked;
}

uint64_t TOVCustomMView::EntryId(int index) const {
    const TOVImageInfo* e = At(index);
    return e ? e->EntryId : 0;
}

int TOVCustomMView::IndexOfEntryId(uint64_t id) const { return model_.IndexOfId(id); }

// --- writes ---

void TOVCustomMView::SetEntryFileName(int index, const std::string& value) {
    TOVImageInfo* e = ToChange(index);
    if (!e) return;
    e->FileName = value;
    e->ArchiveSlot = 0;  // another file: no longer the archive item it was made for
    e->ID = -1;
    // A name with a frame suffix needs a new load.
    if (FrameSuffix(value) >= 0) e->LoadPending = true;
}

void TOVCustomMView::SetEntryID(int index, int value) {
    TOVImageInfo* e = ToChange(index);
    if (!e) return;
    e->ID = value;
    // An ID and a file name exclude each other: setting one clears the other.
    e->FileName.clear();
    e->LoadPending = true;
}

void TOVCustomMView::SetEntryText(int index, TOVMTextPos position, const std::string& value) {
    TOVImageInfo* e = ToChange(index);
    if (!e) return;
    std::string& field = TextField(*e, position);
    if (field == value) return;
    field = value;
    // The text is now the caller's, not a default kind, so its bit in KindTexts is cleared.
    e->KindTexts &= uint8_t(~(1 << position));
    // A line switches on the first time any entry has text there; emptying texts never switches it
    // off.
    if (!value.empty() && !textLineOn_[position]) {
        textLineOn_[position] = true;
        RecomputeTextLines();
    }
    Update();
}

void TOVCustomMView::SetEntryFileSize(int index, int64_t value) {
    if (TOVImageInfo* e = ToChange(index)) e->FileSize = value;
}

void TOVCustomMView::SetEntryCreateDate(int index, TDateTime value) {
    if (TOVImageInfo* e = ToChange(index)) e->CreateDate = value;
}

void TOVCustomMView::SetEntryEditDate(int index, TDateTime value) {
    if (TOVImageInfo* e = ToChange(index)) e->EditDate = value;
}

void TOVCustomMView::SetEntryUserValue(int index, int64_t value) {
    if (TOVImageInfo* e = ToChange(index)) e->UserValue = value;
}

// --- mutations ---

void TOVCustomMView::ChangeNotifications() {
    if (OnChanged) OnChanged(*this);
    // The change record is read only after OnChanged has run.
    const TOVParamsChange change = model_.List().Params().TakeLastChange();
    if (OnChangedEx) OnChangedEx(*this, change.Operation, change.Index, change.ParamEx);
}

void TOVCustomMView::SelectionChanged() {
    if (OnSelectionChanged) OnSelectionChanged(*this);
    RequestPreviewUpdate();
}

int TOVCustomMView::InsertEntry(int index, int selectMode) {
    AssertGuiThread();
    // The load controller learns of the change before any index shifts.
    loads_.EntriesChanged();
    // Example: with 5 entries, index 9 inserts at 5 and -1 at 0; the clamped index is returned.
    index = std::clamp(index, 0, EntryCount());
    model_.List().Insert(index);
    selection_.Inserted(index);
    // Mode 2 always selects; mode 1 selects only when nothing is current. Both clear any earlier
    // selection first.
    if (selectMode == 2 || (selectMode == 1 && selection_.Current() < 0)) {
        DeselectAll();
        selection_.Restore(index);
    }
    if (OnCreateImage) OnCreateImage(*this, index);
    // Scrolls to the selection only when a select mode was given.
    UpdateEx(false, selectMode != 0);
    return index;
}

int TOVCustomMView::InsertFileEntry(int index, const std::string& fileName, bool loadOnDemand,
                                    TOVOvantaMViewDefaultText topKind, TOVOvantaMViewDefaultText infoKind,
                                    TOVOvantaMViewDefaultText bottomKind, bool select, bool isFolder) {
    // Even with select false, the entry is selected when nothing is current (mode 1).
    index = InsertEntry(index, select ? 2 : 1);
    TOVImageInfo& e = *At(index);
    if (isFolder) e.Kind = kEntryFolder;
    else if (NameSaysNotAPicture(fileName)) e.Kind = kEntryIcon;  // never read for a thumbnail
    e.FileName = fileName;
    if (FrameSuffix(fileName) >= 0) e.LoadPending = true;
    auto textOf = [&](TOVOvantaMViewDefaultText kind) -> std::string {
        if (kind == ovdtNone) return {};
        if (kind == ovdtFilename) return DisplayFileName(fileName);
        return TextMacro(kind);
    };
    e.TopText = textOf(topKind);
    e.InfoText = textOf(infoKind);
    e.BottomText = textOf(bottomKind);
    // One bit per position given a kind, so SetEntryText can tell default texts from the caller's.
    e.KindTexts = uint8_t((topKind != ovdtNone ? 1 << ovmtpTop : 0) | (bottomKind != ovdtNone ? 1 << ovmtpBottom : 0) |
                          (infoKind != ovdtNone ? 1 << ovmtpInfo : 0));
    // textLineOn_ is indexed by p, so this order must follow the text positions' order.
    const std::array<TOVOvantaMViewDefaultText, 3> kinds{topKind, bottomKind, infoKind};
    bool linesChanged = false;
    for (size_t p = 0; p < 3; ++p)
        if (kinds[p] != ovdtNone && !textLineOn_[p]) textLineOn_[p] = linesChanged = true;
    if (linesChanged) RecomputeTextLines();
    if (!isFolder) e.LoadPending = e.LoadPending || loadOnDemand;
    // The texts are set before the load, so a failed load changes only the kind.
    if (!isFolder && !loadOnDemand) LoadEntryNow(index);
    return index;
}

void TOVCustomMView::DeleteEntry(int index) {
    AssertGuiThread();
    if (!At(index)) return;
    // The current index is remembered before deselecting, so Removed can restore the selection
    // after the shift.
    const int selected = selection_.Current();
    DeselectAll();
    if (OnDestroyImage) OnDestroyImage(*this, index);
    TOVImageInfo* e = At(index);
    // The display copy, pending load, selection and text cache all let go of the entry before the
    // model deletes it.
    copies_.Drop(*e);
    CancelEntryLoad(index);
    selection_.Removing(*e);
    textRects_.Forget(e->EntryId);
    model_.List().Delete(index);
    selection_.Removed(index, selected);
    ChangeNotifications();
    Update();
    SelectionChanged();
}

void TOVCustomMView::ClearEx(bool entries, bool caches) {
    AssertGuiThread();
    DeselectAll();
    CancelAllLoads();
    CancelTextEdit();
    if (entries) {
        // A running folder listing would otherwise keep adding to the cleared list.
        if (browsing_) browsing_->StopListing();
        model_.List().Clear();
        // Archive state and the layout go with the entries; clearing only the caches keeps all
        // three.
        model_.ForgetArchives();
        geometry_.Forget();
        textRects_.Clear();
        loads_.Requests().ForgetPasswordFailures();
        selection_.SetAnchor(-1);
        textEditor_.Aim(-1);
        input_->Forget();
    }
    if (caches) {
        copies_.Clear(model_.List().Records());
        // The cache gets its configured capacity again after clearing.
        copies_.Cache().SetCapacity(imageCacheSize_);
        painter_.ForgetIcons();
    }
    UpdateEx(caches, false);
    ChangeNotifications();
    SelectionChanged();
}

// --- pictures ---

bool TOVCustomMView::SetEntryImage(int index, const TOVBitmap& picture, int originalWidth, int originalHeight,
                                   TDateTime exifDate) {
    TOVImageInfo* e = ToChange(index);
    if (!e) return false;
    // The old picture and its display copy go before the new one is stored, so neither stays
    // behind.
    model_.List().FreeImage(*e);
    copies_.Drop(*e);
    e->Image = model_.List().Store().Add(picture);
    // Folders keep their kind even with a picture.
    if (e->Kind != kEntryFolder && e->Kind != kEntryStockFolder) e->Kind = kEntryImage;
    // Zero sizes fall back to the picture's own: a photo loaded at 320 × 240 with no sizes passed
    // reports 320 × 240.
    e->OriginalWidth = originalWidth > 0 ? originalWidth : picture.Width();
    e->OriginalHeight = originalHeight > 0 ? originalHeight : picture.Height();
    // An EXIF date overrides the file's creation date.
    if (exifDate > 0) e->CreateDate = e->DateTaken = exifDate;
    viewport()->update();
    // False when the store did not take the picture.
    return e->Image != kNoStoreHandle;
}

void TOVCustomMView::SetEntryFailed(int index) {
    TOVImageInfo* e = ToChange(index);
    if (!e) return;
    model_.List().FreeImage(*e);
    if (e->Kind == kEntryImage) e->Kind = kEntryIcon;
    viewport()->update();
}

bool TOVCustomMView::LoadEntryNow(int index, bool fullSize) {
    TOVImageInfo* e = At(index);
    // Unlike the reads, a bad index here throws.
    if (!e) throw EOVException(ov::FormatText("Index out of bounds (%d)", index));
    // Any queued load for the entry is dropped, so its result cannot overwrite this one.
    CancelEntryLoad(index);
    if (e->Kind == kEntryFolder || e->Kind == kEntryStockFolder || e->FileName.empty()) return false;
    const std::string source = e->FileName;
    const TOVEntryHandle entry = ArchiveItemOf(*e);
    // The larger box side: a 160 × 120 box gives 160, so a scaled request is 320 square (at least
    // 2).
    const int box = std::max(geometry_.Metrics().BoxWidth, geometry_.Metrics().BoxHeight);
    TOVThumbRequest request;
    request.Source = source;
    if (fullSize || StoreType == ovtNormal) {
        request.BoxWidth = request.BoxHeight = kFullSizeBox;
    } else {
        // Twice the box: the display copy is scaled down from it.
        request.BoxWidth = request.BoxHeight = std::max(2, 2 * box);
    }
    request.AdjustOrientation = AdjustOrientation;
    TOVThumbnailMaker maker;
    const TOVThumbResult result =
        entry.IsItem() ? maker.FromEntry(request, entry) : maker.FromFile(request, WithoutFrameSuffix(source));
    // A missing bitmap, or one at most 1 px both ways, counts as a failure.
    if (!result.Bitmap || (result.Bitmap->Width() < 2 && result.Bitmap->Height() < 2)) {
        SetEntryFailed(index);
        return false;
    }
    return SetEntryImage(index, *result.Bitmap, result.OriginalWidth, result.OriginalHeight, result.ExifDate);
}

// --- sorting ---

void TOVCustomMView::Sort(TOVOvantaMViewSortBy key, bool ascending, bool caseSensitive) {
    const uint8_t flags = (ascending ? 0 : kSortDescending) | (caseSensitive ? kSortCaseSensitive : 0);
    // Custom, none or an empty view only record the sort state, without moving entries or
    // notifying.
    if (key == ovsbCustom || key == ovsbNone || EntryCount() == 0) return model_.SetSortState(key, flags);
    AssertGuiThread();
    const int selected = selection_.Current();
    DeselectAll();
    TOVSortSources sources;
    sources.Text = [this](const TOVImageInfo& entry, int position) {
        const int index = int(entry.SortSlot);  // positions are stable while the texts are read
        // Positions 0, 1 and 2 stand for top, bottom and info; EntryText resolves macros and
        // defaults, so the sort follows what is shown.
        return EntryText(index, position == 0 ? ovmtpTop : position == 1 ? ovmtpBottom : ovmtpInfo);
    };
    sources.Area = [this](const TOVImageInfo& entry) {
        const int index = int(entry.SortSlot);
        // Widened to 64 bits before multiplying: 50000 × 50000 would overflow int.
        return int64_t(EntryOriginalWidth(index)) * EntryOriginalHeight(index);
    };
    model_.Sort(key, flags, sources);
    // The selection is restored by position, not by entry, so after sorting another entry may be
    // selected.
    if (selected >= 0 && selected < EntryCount()) selection_.Restore(selected);
    UpdateEx(false, false);
    // Once for the whole sort, not per swap.
    ChangeNotifications();
    SelectionChanged();
}

// --- events ---

void TOVCustomMView::resizeEvent(QResizeEvent* event) {
    TOVView::resizeEvent(event);
    // Dropped so the next PaintNow builds a buffer of the new size.
    backBuffer_ = QImage();
    // No update from inside an update, to avoid re-entering it.
    if (!inUpdate_) Update();
}

void TOVCustomMView::scrollContentsBy(int, int) {
    // Scroll bars the view sets itself do not move the origin again.
    if (settingBars_) return;
    geometry_.SetOrigin(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->size());
    // The visible set changed, so the loads are worked out again.
    loads_.MarkDirty();
    viewport()->update();
}

// The archive item each entry of a fill stands for: what its loads, information and extraction use.
void TOVCustomMView::SetEntryArchiveItem(int index, TOVEntryHandle item) {
    if (TOVImageInfo* e = ToChange(index)) model_.SetArchiveItem(*e, std::move(item));
}

TOVEntryHandle TOVCustomMView::EntryArchiveItem(int index) const {
    const TOVImageInfo* e = At(index);
    return e ? ArchiveItemOf(*e) : TOVEntryHandle();
}

bool TOVCustomMView::EntryOnDisk(int index) const {
    const TOVImageInfo* e = At(index);
    return e && e->OnDisk;
}

void TOVCustomMView::SetEntryListedOnDisk(int index) {
    if (TOVImageInfo* e = ToChange(index)) {
        e->OnDisk = true;
        e->LookedUp = true;  // the listing gave what the file system knows
    }
}

void TOVCustomMView::EntriesAdded() {
    Update();
    SelectionChanged();
}

void TOVCustomMView::RestartPreviewDelay() {
    previewTimer_.stop();
    RequestPreviewUpdate();
}

// --- the browsing controller's front ---

void TOVCustomMView::AttachBrowsing(std::unique_ptr<TOVMBrowsingFront> browsing) {
    // The old listing stops before the move destroys its controller.
    if (browsing_) browsing_->StopListing();
    browsing_ = std::move(browsing);
}

TOVMBrowsingFront& TOVCustomMView::Browsing() const {
    // The fills and MIO all come through here, so each throws without a controller.
    if (!browsing_) throw EOVException("The view has no browsing controller attached");
    return *browsing_;
}

void TOVCustomMView::FillFromFolder(const std::string& folder, bool showHidden, TOVOvantaMViewDefaultText topKind,
                                    TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind) {
    AssertGuiThread();
    Browsing().FillFromFolder(folder, showHidden, topKind, infoKind, bottomKind);
}

// The extraction object belongs to the controller, so this throws when none is attached.
TOvantaMIO& TOVCustomMView::MIO() { return Browsing().MIO(); }

void TOvantaMView::FillFromArchive(const std::string& path, const std::string& innerFolder, TOVFolderFileTypes fileTypes,
                                   const std::string& customExtensions, bool loadOnDemand,
                                   TOVOvantaMViewDefaultText topKind, TOVOvantaMViewDefaultText infoKind,
                                   TOVOvantaMViewDefaultText bottomKind, bool showFolders) {
    Browsing().FillFromArchive(path, innerFolder, fileTypes, customExtensions, loadOnDemand, topKind, infoKind, bottomKind,
                               showFolders);
}

void TOvantaMView::FillFromArchiveEx(const std::string& path, const std::string& innerFolder, bool includeAll,
                                     bool includeVideos, const std::string& inclusions, const std::string& exclusions,
                                     const std::string& pattern, int maxCount, bool loadOnDemand,
                                     TOVOvantaMViewDefaultText topKind, TOVOvantaMViewDefaultText infoKind,
                                     TOVOvantaMViewDefaultText bottomKind, bool showFolders) {
    Browsing().FillFromArchiveEx(path, innerFolder, includeAll, includeVideos, inclusions, exclusions, pattern, maxCount,
                                 loadOnDemand, topKind, infoKind, bottomKind, showFolders);
}
