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
    if (font.pointSizeF() > 0) font.setPixelSize(int(std::lround(font.pointSizeF() * 96.0 / 72.0)));
    return font;
}

std::string& TextField(TOVImageInfo& entry, TOVMTextPos position) {
    switch (position) {
    case ovmtpTop: return entry.TopText;
    case ovmtpBottom: return entry.BottomText;
    default: return entry.InfoText;
    }
}

}  // namespace

TOVCustomMView::TOVCustomMView(QWidget* parent)
    : TOVView(parent),
      list_(std::make_unique<TOVMultiBitmap>(this)),
      icache_(std::make_unique<TOVVirtualImageList>("ICACHE", 100)),
      selection_(*list_, {[this](TOVImageInfo& e, bool selected, bool userDriven) { EntryMarked(e, selected, userDriven); },
                          [this](int index) { if (OnImageSelect) OnImageSelect(*this, index); }}),
      input_(std::make_unique<TOVMInput>(*this, static_cast<TOVMInputHost&>(*this))),
      textEditor_(*this, [this](int index, TOVMTextPos position, std::string& text) { TextEditCommitted(index, position, text); },
                  [this](int target, QPoint at) { EditAfterClick(target, at); }) {
    for (QFont& font : fonts_) font = IconFont();
    // The view's background is the system window colour.
    const QColor window = palette().color(QPalette::Base);
    SetBackground(TColor(window.red()) | TColor(window.green()) << 8 | TColor(window.blue()) << 16);
    list_->DefaultBackground = Background();
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    arrivedTimer_.setSingleShot(true);
    arrivedTimer_.setInterval(16);
    connect(&arrivedTimer_, &QTimer::timeout, this, [this] { FlushArrived(); });
    previewTimer_.setSingleShot(true);
    connect(&previewTimer_, &QTimer::timeout, this, [this] { UpdateAttachedNow(); });
    RecomputeTextLines();
}

TOVCustomMView::~TOVCustomMView() {
    // Folder listings post to the view: their workers are joined before anything goes.
    folderFill_.StopAndJoin();
    // The engine stops (its workers joined) before the entries and stores it feeds go away.
    loads_.Stop();
    DetachPreview();
}

void TOVCustomMView::AssertGuiThread() {
    // Asked once per thread (a thread is the GUI thread for all its life or never), so the check
    // costs a thread-local read: cheap enough for every build, and a breach is a data race.
    thread_local const bool onGuiThread = ov::IsGuiThread();
    if (!onGuiThread) qFatal("TOVCustomMView: entries are changed on the GUI thread only");
}

TOvantaMIO& TOVCustomMView::MIO() {
    if (!mio_) mio_ = std::make_unique<TOvantaMIO>(this);
    return *mio_;
}

// --- reads ---

int TOVCustomMView::EntryCount() const { return list_->Count(); }

std::string TOVCustomMView::EntryFileName(int index) const {
    const TOVImageInfo* e = At(index);
    return e ? e->FileName : std::string();
}

int TOVCustomMView::EntryKind(int index) const {
    const TOVImageInfo* e = At(index);
    if (!e) return 0;
    if (e->Kind == kEntryFolder || e->Kind == kEntryStockFolder) return 2;
    // An archive on disk is one to open, not a picture, whatever the format table says of it.
    if (e->OnDisk && IsArchivePath(e->FileName, false)) return 1;
    return IsLoadableFile(WithoutFrameSuffix(e->FileName), true) ? 0 : 1;
}

void TOVCustomMView::LookUpFileInfo(TOVImageInfo& entry) {
    if (entry.LookedUp || entry.FileSize == -1) return;
    entry.LookedUp = true;
    const std::string name = WithoutFrameSuffix(entry.FileName);
    if (IsArchivePath(name, true)) return;  // the fill gave what the archive knows
    if (name.empty()) {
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
        return uint64_t(t.tv_sec + 11644473600LL) * 10000000ull + uint64_t(t.tv_nsec / 100);
    };
    entry.FileSize = int64_t(info.st_size);
    entry.EditDate = FileTimeToLocalDateTime(fileTime(info.st_mtim));
    entry.CreateDate = FileTimeToLocalDateTime(fileTime(info.st_ctim));
    if (entry.CreateDate == 0) entry.CreateDate = entry.EditDate;
}

TDateTime TOVCustomMView::EntryDateTaken(int index) const {
    return index >= 0 && index < EntryCount() ? list_->Records()[size_t(index)]->DateTaken : 0;
}

TDateTime TOVCustomMView::EntryCreateDate(int index) {
    TOVImageInfo* e = ToChange(index);  // the first read looks the file up and stores what it found
    if (!e) return 0;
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
    if (e->Image == kNoStoreHandle && e->CachedImage == kNoStoreHandle && e->Kind == kEntryImage) LoadEntryNow(index);
    if (e->Image != kNoStoreHandle) return list_->Store().Width(e->Image);
    return e->CachedImage != kNoStoreHandle ? icache_->Width(e->CachedImage) : 0;
}

int TOVCustomMView::EntryHeight(int index) {
    TOVImageInfo* e = At(index);
    if (!e) return 0;
    if (e->Image == kNoStoreHandle && e->CachedImage == kNoStoreHandle && e->Kind == kEntryImage) LoadEntryNow(index);
    if (e->Image != kNoStoreHandle) return list_->Store().Height(e->Image);
    return e->CachedImage != kNoStoreHandle ? icache_->Height(e->CachedImage) : 0;
}

int TOVCustomMView::EntryOriginalWidth(int index) const {
    const TOVImageInfo* e = At(index);
    if (!e) return 0;
    if (e->OriginalWidth) return e->OriginalWidth;
    if (e->Image != kNoStoreHandle) return list_->Store().Width(e->Image);
    if (e->CachedImage != kNoStoreHandle && e->Kind == kEntryImage && !(geometry_.Params().Options & ovtxOnlyShowIcons))
        return icache_->Width(e->CachedImage);
    return 0;
}

int TOVCustomMView::EntryOriginalHeight(int index) const {
    const TOVImageInfo* e = At(index);
    if (!e) return 0;
    if (e->OriginalHeight) return e->OriginalHeight;
    if (e->Image != kNoStoreHandle) return list_->Store().Height(e->Image);
    if (e->CachedImage != kNoStoreHandle && e->Kind == kEntryImage && !(geometry_.Params().Options & ovtxOnlyShowIcons))
        return icache_->Height(e->CachedImage);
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

int TOVCustomMView::IndexOfEntryId(uint64_t id) const {
    const auto& records = list_->Records();
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i]->EntryId == id) return int(i);
    return -1;
}

// --- writes ---

void TOVCustomMView::SetEntryFileName(int index, const std::string& value) {
    TOVImageInfo* e = ToChange(index);
    if (!e) return;
    e->FileName = value;
    e->ArchiveSlot = 0;  // another file: no longer the archive item it was made for
    e->ID = -1;
    if (FrameSuffix(value) >= 0) e->LoadPending = true;
}

void TOVCustomMView::SetEntryID(int index, int value) {
    TOVImageInfo* e = ToChange(index);
    if (!e) return;
    e->ID = value;
    e->FileName.clear();
    e->LoadPending = true;
}

void TOVCustomMView::SetEntryText(int index, TOVMTextPos position, const std::string& value) {
    TOVImageInfo* e = ToChange(index);
    if (!e) return;
    std::string& field = TextField(*e, position);
    if (field == value) return;
    field = value;
    e->KindTexts &= uint8_t(~(1 << position));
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
    const TOVParamsChange change = list_->Params().TakeLastChange();
    if (OnChangedEx) OnChangedEx(*this, change.Operation, change.Index, change.ParamEx);
}

void TOVCustomMView::SelectionChanged() {
    if (OnSelectionChanged) OnSelectionChanged(*this);
    RequestPreviewUpdate();
}

int TOVCustomMView::InsertEntry(int index, int selectMode) {
    AssertGuiThread();
    allDisplayed_ = false;
    index = std::clamp(index, 0, EntryCount());
    list_->Insert(index);
    selection_.Inserted(index);
    if (selectMode == 2 || (selectMode == 1 && selection_.Current() < 0)) {
        DeselectAll();
        selection_.Restore(index);
    }
    if (OnCreateImage) OnCreateImage(*this, index);
    UpdateEx(false, selectMode != 0);
    return index;
}

int TOVCustomMView::InsertFileEntry(int index, const std::string& fileName, bool loadOnDemand,
                                    TOVOvantaMViewDefaultText topKind, TOVOvantaMViewDefaultText infoKind,
                                    TOVOvantaMViewDefaultText bottomKind, bool select, bool isFolder) {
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
    e.KindTexts = uint8_t((topKind != ovdtNone ? 1 << ovmtpTop : 0) | (bottomKind != ovdtNone ? 1 << ovmtpBottom : 0) |
                          (infoKind != ovdtNone ? 1 << ovmtpInfo : 0));
    const std::array<TOVOvantaMViewDefaultText, 3> kinds{topKind, bottomKind, infoKind};
    bool linesChanged = false;
    for (size_t p = 0; p < 3; ++p)
        if (kinds[p] != ovdtNone && !textLineOn_[p]) textLineOn_[p] = linesChanged = true;
    if (linesChanged) RecomputeTextLines();
    if (!isFolder) e.LoadPending = e.LoadPending || loadOnDemand;
    if (!isFolder && !loadOnDemand) LoadEntryNow(index);
    return index;
}

void TOVCustomMView::DeleteEntry(int index) {
    AssertGuiThread();
    if (!At(index)) return;
    const int selected = selection_.Current();
    DeselectAll();
    if (OnDestroyImage) OnDestroyImage(*this, index);
    TOVImageInfo* e = At(index);
    if (e->CachedImage != kNoStoreHandle) {
        cacheOwners_.erase(e->CachedImage);
        icache_->Delete(e->CachedImage);
    }
    CancelEntryLoad(index);
    selection_.Removing(*e);
    textRects_.Forget(e->EntryId);
    list_->Delete(index);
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
        folderFill_.Stop();
        list_->Clear();
        itemCatalogs_.clear();
        filledCatalog_.reset();
        geometry_.Forget();
        textRects_.Clear();
        loads_.ForgetPasswordFailures();
        selection_.SetAnchor(-1);
        textEditor_.Aim(-1);
        input_->Forget();
    }
    if (caches) {
        icache_->Clear();
        icache_->SetCapacity(imageCacheSize_);
        icons_.Clear();
        cacheOwners_.clear();
        for (const auto& record : list_->Records()) record->CachedImage = kNoStoreHandle;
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
    list_->FreeImage(*e);
    if (e->CachedImage != kNoStoreHandle) {
        cacheOwners_.erase(e->CachedImage);
        icache_->Delete(e->CachedImage);
        e->CachedImage = kNoStoreHandle;
    }
    e->Image = list_->Store().Add(picture);
    if (e->Kind != kEntryFolder && e->Kind != kEntryStockFolder) e->Kind = kEntryImage;
    e->OriginalWidth = originalWidth > 0 ? originalWidth : picture.Width();
    e->OriginalHeight = originalHeight > 0 ? originalHeight : picture.Height();
    if (exifDate > 0) e->CreateDate = e->DateTaken = exifDate;
    viewport()->update();
    return e->Image != kNoStoreHandle;
}

void TOVCustomMView::SetEntryFailed(int index) {
    TOVImageInfo* e = ToChange(index);
    if (!e) return;
    list_->FreeImage(*e);
    if (e->Kind == kEntryImage) e->Kind = kEntryIcon;
    viewport()->update();
}

bool TOVCustomMView::LoadEntryNow(int index, bool fullSize) {
    TOVImageInfo* e = At(index);
    if (!e) throw EOVException(ov::FormatText("Index out of bounds (%d)", index));
    CancelEntryLoad(index);
    if (e->Kind == kEntryFolder || e->Kind == kEntryStockFolder || e->FileName.empty()) return false;
    const std::string source = e->FileName;
    const TOVEntryHandle entry = ArchiveItemOf(*e);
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
    if (!result.Bitmap || (result.Bitmap->Width() < 2 && result.Bitmap->Height() < 2)) {
        SetEntryFailed(index);
        return false;
    }
    return SetEntryImage(index, *result.Bitmap, result.OriginalWidth, result.OriginalHeight, result.ExifDate);
}

// --- sorting ---

void TOVCustomMView::Sort(TOVOvantaMViewSortBy key, bool ascending, bool caseSensitive) {
    const uint8_t flags = (ascending ? 0 : kSortDescending) | (caseSensitive ? kSortCaseSensitive : 0);
    sortKey_ = key;
    sortFlags_ = flags;
    if (key == ovsbCustom || key == ovsbNone || EntryCount() == 0) return;
    AssertGuiThread();
    const int selected = selection_.Current();
    DeselectAll();
    TOVSortSources sources;
    sources.Text = [this](const TOVImageInfo& entry, int position) {
        const int index = int(entry.SortSlot);  // positions are stable while the texts are read
        return EntryText(index, position == 0 ? ovmtpTop : position == 1 ? ovmtpBottom : ovmtpInfo);
    };
    sources.Area = [this](const TOVImageInfo& entry) {
        const int index = int(entry.SortSlot);
        return int64_t(EntryOriginalWidth(index)) * EntryOriginalHeight(index);
    };
    TIOMultiParams& params = list_->Params();
    SortEntries(list_->Records(), key, flags, sources, [&](int a, int b) { params.Swap(a, b); });
    params.Note(ovpuSwap, 0, EntryCount() - 1);
    if (selected >= 0 && selected < EntryCount()) selection_.Restore(selected);
    UpdateEx(false, false);
    // Once for the whole sort, not per swap.
    ChangeNotifications();
    SelectionChanged();
}

// --- properties ---

void TOVCustomMView::SetGeometryValue(int& field, int value) {
    if (field == value) return;
    field = value;
    UpdateEx(true, false);
}

void TOVCustomMView::SetGap(int& field, int value) {
    if (field == value) return;
    field = value;
    icons_.Clear();
    UpdateEx(true, false);
}

void TOVCustomMView::SetThumbWidth(int value) { SetGeometryValue(geometry_.Params().ThumbWidth, value); }
void TOVCustomMView::SetThumbHeight(int value) { SetGeometryValue(geometry_.Params().ThumbHeight, value); }

void TOVCustomMView::SetZoom(double value) {
    if (value == 0) return;
    if (value < 0) {
        const int base = geometry_.Params().ThumbHeight > 0 ? geometry_.Params().ThumbHeight : std::max(50, geometry_.Params().ThumbWidth) * 3 / 4;
        value = -value / base * 100.0;
    }
    const double old = geometry_.Params().Zoom;
    geometry_.Params().Zoom = value;
    geometry_.ScaleOrigin(value / old);
    UpdateEx(true, false);
}

void TOVCustomMView::SetTextMargin(int value) {
    value = std::max(0, value);
    if (geometry_.Params().TextMargin == value) return;
    geometry_.Params().TextMargin = value;
    RecomputeTextLines();
    UpdateEx(true, false);
}

void TOVCustomMView::SetRightToLeft(bool value) {
    if (geometry_.Params().RightToLeft == value) return;
    geometry_.Params().RightToLeft = value;
    Update();
}

void TOVCustomMView::SetThumbnailOptionsEx(TOVMThumbnailOptionsEx value) {
    if (geometry_.Params().Options == value) return;
    geometry_.Params().Options = value;
    UpdateEx(true, false);
}

void TOVCustomMView::SetDefaultText(TOVMTextPos position, TOVOvantaMViewDefaultText kind) {
    defaultText_[position] = kind;
    textLineOn_[position] = kind != ovdtNone;
    RecomputeTextLines();
    UpdateEx(true, false);
}

void TOVCustomMView::SetColumnWidth(TOVMTextPos position, int width) {
    columnWidths_[position] = width;
    Update();
}

void TOVCustomMView::InputSetColumnWidths(const std::array<int, 3>& widths) {
    columnWidths_ = widths;
    Update();
}

void TOVCustomMView::TextFontChanged() {
    textRects_.Clear();
    RecomputeTextLines();
    UpdateEx(true, false);
}

void TOVCustomMView::RecomputeTextLines() {
    const double d = GlobalSettings().ScaleFactor();
    auto height = [&](TOVMTextPos position) {
        if (!textLineOn_[position]) return 0;
        return int(std::nearbyint(QFontMetrics(fonts_[position]).height() * d + 2 + geometry_.Params().TextMargin));
    };
    geometry_.Params().TopLine = height(ovmtpTop);
    geometry_.Params().BottomLine = height(ovmtpBottom);
    geometry_.Params().InfoLine = height(ovmtpInfo);
}

int TOVCustomMView::TextLineHeight(TOVMTextPos position) const {
    return position == ovmtpTop ? geometry_.Params().TopLine : position == ovmtpBottom ? geometry_.Params().BottomLine : geometry_.Params().InfoLine;
}

void TOVCustomMView::SetStyle(TOVMStyle value) {
    if (geometry_.Params().Style == value) return;
    struct TTell {
        TOVCustomMView& view;
        ~TTell() {
            if (view.OnStyleChanged) view.OnStyleChanged(view);
        }
    } tell{*this};
    if (!AutoAdjustStyle) {
        geometry_.Params().Style = value;
        UpdateEx(true, false);
        return;
    }
    switch (value) {
    case ovmsFlat: ApplyStylePreset(value, ovdtNone, ovdtNone, ovdtFilename, 100, true, true, false, true); break;
    case ovmsLargeFlat: ApplyStylePreset(value, ovdtNone, ovdtNone, ovdtFilename, 200, true, true, false, false); break;
    case ovmsFlatAndWide:
        ApplyStylePreset(value, ovdtFilename, ovdtFileCreateDate, ovdtImageDimAndSize, 50, true, true, false, true);
        break;
    case ovmsColumns:
        ApplyStylePreset(value, ovdtFilename, ovdtImageDimAndSize, ovdtFileCreateDate, -24, true, true, false, true);
        break;
    case ovmsFilenames: ApplyStylePreset(value, ovdtNone, ovdtNone, ovdtFilename, -24, true, true, false, true); break;
    }
}

void TOVCustomMView::ApplyStylePreset(TOVMStyle style, TOVOvantaMViewDefaultText top, TOVOvantaMViewDefaultText info,
                                      TOVOvantaMViewDefaultText bottom, double zoom, bool setGaps, bool setBorders,
                                      bool boldTopText, bool setGridWidth) {
    LockUpdate();
    ResetDisplayCaches();
    geometry_.Params().Style = style;
    if (zoom == 0) {
        switch (style) {
        case ovmsLargeFlat: zoom = 200; break;
        case ovmsFlatAndWide: zoom = 50; break;
        case ovmsColumns:
        case ovmsFilenames: zoom = -24; break;
        default: zoom = 100; break;
        }
    }
    SetZoom(zoom);
    // The cell height the preset leads to decides whether the wide style is compact.
    const int cellHeight = ScaledValue(geometry_.Params().ThumbHeight, geometry_.Params().Zoom, GlobalSettings().ScaleFactor());
    const bool compact = style == ovmsFilenames ||
                         (style == ovmsFlatAndWide && cellHeight < 30 && top == ovdtNone && info == ovdtNone && bottom != ovdtNone);
    const bool roomy = !compact && style != ovmsColumns;
    fonts_[ovmtpTop].setBold(boldTopText && style == ovmsFlatAndWide && info != ovdtNone && bottom != ovdtNone);
    if (setBorders) {
        if (!roomy)
            ThumbnailsBorderWidth = 0;
        else if (ThumbnailsBorderWidth == 0)
            ThumbnailsBorderWidth = 1;
        if (style == ovmsColumns || style == ovmsFilenames)
            geometry_.Params().Options |= ovtxOnlyShowIcons;
        else
            geometry_.Params().Options &= ~uint32_t(ovtxOnlyShowIcons);
    }
    if (setGaps) {
        const int gap = !roomy ? 2 : style == ovmsFlatAndWide ? 4 : 6;
        geometry_.Params().UpperGap = geometry_.Params().BottomGap = geometry_.Params().LeftGap = gap;
        geometry_.Params().RightGap = -1;
        if (roomy) {
            if (geometry_.Params().VertBorder == 0) geometry_.Params().VertBorder = 8;
            if (geometry_.Params().HorizBorder == 0) geometry_.Params().HorizBorder = 8;
            geometry_.Params().TextMargin = std::min(geometry_.Params().TextMargin, 4);
        } else {
            geometry_.Params().VertBorder = geometry_.Params().HorizBorder = 0;
            geometry_.Params().TextMargin = std::max(geometry_.Params().TextMargin, 6);
        }
        geometry_.Params().TextAreaOverride = -1;
        icons_.Clear();
    }
    if (setGridWidth) geometry_.Params().GridWidth = style == ovmsFlatAndWide ? 1 : -1;
    // A count kept at another style's zoom does not fit this one's cells.
    geometry_.ResetColumns();
    defaultText_ = {top, bottom, info};
    textLineOn_ = {top != ovdtNone, bottom != ovdtNone, info != ovdtNone};
    RecomputeTextLines();
    UnlockUpdate();
}

void TOVCustomMView::SetFilter(const std::string& value) {
    filter_ = value;
    Update();
}

void TOVCustomMView::SetFilterField(TOVOvantaMViewSortBy value) {
    filterField_ = value;
    Update();
}

void TOVCustomMView::SetImageCacheSize(int value) {
    imageCacheSize_ = std::max(1, value);
    list_->SetCapacity(imageCacheSize_);
    icache_->SetCapacity(imageCacheSize_);
}

void TOVCustomMView::ResetDisplayCaches() {
    AssertGuiThread();
    loadsDirty_ = true;
    textRects_.Clear();  // fonts or sizes changed: texts are laid out again
    for (const auto& record : list_->Records()) record->CachedImage = kNoStoreHandle;
    cacheOwners_.clear();
    icache_->Clear();
    icons_.Clear();
}

// --- layout ---

bool TOVCustomMView::IsEntryVisibleByFilter(int index) {
    if (filter_.empty() || filter_ == "*" || filterField_ == ovsbNone) return true;
    const TOVImageInfo* e = At(index);
    if (filter_[0] == '#') {
        for (std::string item : ov::SplitText(filter_.substr(1), ',')) {
            item.erase(std::remove_if(item.begin(), item.end(), [](char c) { return c == ' ' || c == '#'; }), item.end());
            if (item.empty()) continue;
            try {
                const size_t dash = item.find('-', 1);
                if (item.back() == '+') {
                    if (index >= std::stoi(item.substr(0, item.size() - 1))) return true;
                } else if (dash != std::string::npos) {
                    if (index >= std::stoi(item.substr(0, dash)) && index <= std::stoi(item.substr(dash + 1))) return true;
                } else if (index == std::stoi(item))
                    return true;
            } catch (const std::exception&) {
                // an unreadable bound matches nothing
            }
        }
        return false;
    }
    if (filter_[0] == '<' || filter_[0] == '=' || filter_[0] == '>') {
        // A comparison with a number (sizes) or a date (whole days).
        size_t length = filter_.size() > 1 && filter_[1] == '=' ? 2 : 1;
        const std::string op = filter_.substr(0, length);
        const QString operand = QString::fromStdString(filter_.substr(length)).trimmed();
        double value = 0, entryValue = 0;
        bool readable = false;
        switch (filterField_) {
        case ovsbImageSize:
            entryValue = double(EntryOriginalWidth(index)) * EntryOriginalHeight(index);
            value = operand.toDouble(&readable);
            break;
        case ovsbFileSize:
            entryValue = double(e->FileSize);
            value = operand.toDouble(&readable);
            break;
        case ovsbCreateDate:
        case ovsbEditDate: {
            entryValue = std::floor(filterField_ == ovsbCreateDate ? EntryCreateDate(index) : EntryEditDate(index));
            QDate date = QLocale().toDate(operand, QLocale::ShortFormat);
            if (!date.isValid()) date = QDate::fromString(operand, Qt::ISODate);
            readable = date.isValid();
            value = double(QDate(1899, 12, 30).daysTo(date));
            break;
        }
        default: return false;
        }
        if (!readable) return true;
        if (op == "<") return entryValue < value;
        if (op == "<=") return entryValue <= value;
        if (op == ">") return entryValue > value;
        if (op == ">=") return entryValue >= value;
        return entryValue == value;
    }
    std::string text;
    switch (filterField_) {
    case ovsbFilename: text = e->FileName; break;
    case ovsbTopText: text = EntryText(index, ovmtpTop); break;
    case ovsbBottomText: text = EntryText(index, ovmtpBottom); break;
    case ovsbInfoText: text = EntryText(index, ovmtpInfo); break;
    case ovsbImageSize: text = KindText(index, ovdtImageDimensions); break;
    case ovsbFileExtension: text = ov::AsciiUpperCase(ov::ExtractFileExt(e->FileName)); break;
    case ovsbFileSize: text = KindText(index, ovdtFileSize); break;
    case ovsbCreateDate: text = KindText(index, ovdtFileCreateDate); break;
    case ovsbEditDate: text = KindText(index, ovdtFileEditDate); break;
    case ovsbFileType: text = KindText(index, ovdtFileType); break;
    default: text = DisplayFileName(e->FileName); break;
    }
    std::string pattern = ov::AsciiUpperCase(filter_);
    text = ov::AsciiUpperCase(text);
    if (pattern.size() >= 2 && pattern.front() == '"' && pattern.back() == '"') return text == pattern.substr(1, pattern.size() - 2);
    const bool lead = pattern.front() == '*', trail = pattern.size() > 1 && pattern.back() == '*';
    if (lead) pattern.erase(0, 1);
    if (trail && !pattern.empty()) pattern.pop_back();
    if (lead && !trail) return text.size() >= pattern.size() && text.compare(text.size() - pattern.size(), pattern.size(), pattern) == 0;
    if (trail && !lead) return text.compare(0, pattern.size(), pattern) == 0;
    return text.find(pattern) != std::string::npos;
}

void TOVCustomMView::LayoutPass() {
    AssertGuiThread();  // every entry's place is written here
    TOVMLayoutParams& params = geometry_.Params();
    params.Dpi = GlobalSettings().ScaleFactor();
    params.ColumnShown = {defaultText_[ovmtpTop] != ovdtNone, defaultText_[ovmtpBottom] != ovdtNone,
                          defaultText_[ovmtpInfo] != ovdtNone};
    params.ColumnWidths = columnWidths_;
    params.HeaderHeight = params.Style == ovmsColumns ? HeaderHeight() : 0;
    const int count = EntryCount();
    const bool filtering = !(filter_.empty() || filter_ == "*" || filterField_ == ovsbNone);
    std::vector<bool> visible(size_t(count), true);
    for (int i = 0; i < count; ++i) {
        TOVImageInfo& e = *At(i);
        e.Position = i;
        e.Hidden = filtering && !IsEntryVisibleByFilter(i);
        if (e.Hidden) e.Row = e.Column = -1;
        visible[size_t(i)] = !e.Hidden;
    }
    geometry_.Lay(viewport()->size(), count, [&](int i) { return visible[size_t(i)]; },
                  [&](int i, QPoint origin, int row, int column) {
                      TOVImageInfo& e = *At(i);
                      e.Left = origin.x(), e.Top = origin.y();
                      e.Row = row, e.Column = column;
                  });
}

int TOVCustomMView::MaxViewX() const { return geometry_.MaxX(viewport()->size()); }

int TOVCustomMView::MaxViewY() const { return geometry_.MaxY(viewport()->size()); }

void TOVCustomMView::UpdateScrollBars() {
    settingBars_ = true;
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setRange(0, MaxViewX());
    h->setPageStep(std::max(1, viewport()->width()));
    h->setSingleStep(std::max(1, geometry_.Metrics().PitchWidth / 4));
    v->setRange(0, MaxViewY());
    v->setPageStep(std::max(1, viewport()->height()));
    v->setSingleStep(std::max(1, geometry_.Metrics().PitchHeight / 4));
    h->setValue(geometry_.X());
    v->setValue(geometry_.Y());
    settingBars_ = false;
}

void TOVCustomMView::Update() { UpdateEx(false, false); }

void TOVCustomMView::UpdateEx(bool resetCaches, bool showSelected) {
    if (UpdateLocked() || inUpdate_) return;
    loadsDirty_ = true;
    inUpdate_ = true;
    if (resetCaches) ResetDisplayCaches();
    const int oldColumns = geometry_.Metrics().Columns;
    for (int round = 0; round < 9; ++round) {
        LayoutPass();
        const QSize before = viewport()->size();
        geometry_.SetOrigin(geometry_.X(), geometry_.Y(), viewport()->size());
        UpdateScrollBars();
        if (viewport()->size() == before) break;
    }
    inUpdate_ = false;
    // The nearest visible entry takes the selection from one the filter hid.
    if (const TOVImageInfo* current = At(selection_.Current()); current && current->Hidden)
        SetSelectedIndex(selection_.NearestShown(selection_.Current()));
    if (selection_.Current() >= 0 && KeepSelectionVisible) {
        if (oldColumns != geometry_.Metrics().Columns && EntryCount() > 0 && oldColumns > 0)
            ScrollToEntry(selection_.Current(), true);
        else if (showSelected)
            ScrollToEntry(selection_.Current());
    }
    RequestPreviewUpdate();
    viewport()->update();
}

// The screen's thumbnails asked for now, not after the next paint: their look-ups run while the
// window paints.
void TOVCustomMView::AskForScreenNow() {
    if (loadsDirty_ && isVisible() && !viewport()->size().isEmpty() && !UpdateLocked() && !PaintLocked())
        RefreshLoadRequests();
}

void TOVCustomMView::SetViewXY(int x, int y) {
    if (!geometry_.SetOrigin(x, y, viewport()->size())) return;
    loadsDirty_ = true;
    UpdateScrollBars();
    viewport()->update();
}

void TOVCustomMView::ScrollToEntry(int index, bool centre) {
    const QRect cell = EntryRect(index);
    if (cell.isEmpty()) return;
    const QPoint origin = geometry_.OriginShowing(cell, viewport()->size(), centre);
    SetViewXY(origin.x(), origin.y());
}

QRect TOVCustomMView::EntryRect(int index) const {
    const TOVImageInfo* e = At(index);
    if (!e || e->Hidden) return {};
    return QRect(e->Left, e->Top, geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight);
}

std::array<int, 3> TOVCustomMView::ColumnWidths() const {
    return ColumnWidthsFor(geometry_.Params(), geometry_.Metrics(), viewport()->width());
}

int TOVCustomMView::HeaderHeight() const {
    return std::max(0, geometry_.Metrics().GapTop) + QFontMetrics(fonts_[ovmtpInfo]).height() + 2 + geometry_.Params().TextMargin +
           std::max(0, geometry_.Metrics().GapBottom) + 2;
}

// --- events ---

void TOVCustomMView::resizeEvent(QResizeEvent* event) {
    TOVView::resizeEvent(event);
    backBuffer_ = QImage();
    if (!inUpdate_) Update();
}

void TOVCustomMView::scrollContentsBy(int, int) {
    if (settingBars_) return;
    geometry_.SetOrigin(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->size());
    loadsDirty_ = true;
    viewport()->update();
}

