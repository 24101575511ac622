#pragma once
// TOVCustomMView / TOvantaMView: the thumbnail browser view. One cell per entry, laid out as a
// grid, a details list, columns or file names; pictures live in the image list's store and are
// drawn from display-size copies kept in the display cache "ICACHE"; a paint draws only the cells
// in its region, straight into Qt's backing store (PaintNow draws into BackBuffer() for tests).
// The view is the front of rooms of its own: the selection (mview_selection_model.h), the mouse,
// keys and wheel (mview_input.h), the in-place editor (mview_text_editor.h), the texts on screen
// (mview_text_cache.h) and the loading requests (mview_load_requests.h, asked by
// mview_loading.cpp). GUI thread only: the loaders' threads never touch entries (their results
// arrive by queued calls), and the calls that change entries check that they run on it.
#include <QFont>
#include <QImage>
#include <QRegion>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/archive_entry_handle.h"
#include "core/resample_filter.h"
#include "mview/browsing_front.h"
#include "mview/icon_images.h"
#include "mview/image_info.h"
#include "mview/multi_bitmap.h"
#include "mview/mview_cell_painter.h"
#include "mview/mview_display_copies.h"
#include "mview/mview_entry_model.h"
#include "mview/mview_geometry.h"
#include "mview/mview_input.h"
#include "mview/mview_layout.h"
#include "mview/mview_load_controller.h"
#include "mview/mview_selection_model.h"
#include "mview/mview_sort.h"
#include "mview/mview_text_cache.h"
#include "mview/mview_text_editor.h"
#include "mview/mview_texts.h"
#include "mview/ovstarter.h"
#include "thumbnails/kept_previews.h"
#include "view/ov_view.h"

class QLineEdit;
class TOVArchiveCatalog;
class TOvantaView;

enum TOVMViewWork : uint8_t { ovmwIdle, ovmwFilling };

// TOVMultiSelectionOptions members, as bits.
enum TOVMultiSelectionOption : uint32_t {
    ovmoRegion = 1u << 0,
    ovmoSelectOnMouseUp = 1u << 1,
    ovmoLeaveOneSelected = 1u << 2,
    ovmoRegionOnShift = 1u << 3,
    ovmoOptimizeForDragging = 1u << 4,
    ovmoSelectOnRightClick = 1u << 5,
    ovmoForceCTRLKey = 1u << 6,
    ovmoHideSelectionRect = 1u << 7,
    ovmoDontSortMultiSelection = 1u << 8,
    ovmoPreventRectSelection = 1u << 9,
    ovmoDontSelectOnAdd = 1u << 10,
};
using TOVMultiSelectionOptions = uint32_t;
enum : uint8_t { mmiScroll = 1, mmiSelect = 2 };                                  // MouseInteract
enum : uint8_t { mkiMoveSelected = 1, mkiLetterNavigation = 2, mkiScrollView = 4 };  // KeyInteract
enum TOVAfterEvent : uint8_t { ovaeMouseDown, ovaeMouseUp, ovaeKeyDown, ovaeKeyUp, ovaePaint, ovaeScroll };
enum TOVHintSource : uint8_t { ovhsThumbnail, ovhsCheckbox, ovhsButton, ovhsControl };

class TOVCustomMView : public TOVView, private TOVMInputHost, private TOVMCellPainterHost, private TOVMLoadHost {
    Q_OBJECT
public:
    explicit TOVCustomMView(QWidget* parent = nullptr);
    ~TOVCustomMView() override;

    // --- entries: reads (an index out of range gives the fallback, never an error) ---
    int EntryCount() const;
    std::string EntryFileName(int index) const;
    int EntryKind(int index) const;
    TDateTime EntryCreateDate(int index);
    TDateTime EntryEditDate(int index);
    // The camera's date, known once the entry's picture was read (0 before, or when it has none).
    TDateTime EntryDateTaken(int index) const;
    int64_t EntryFileSize(int index) const;
    int EntryWidth(int index);
    // Whether the entry's picture (or its cached thumbnail) is there, without loading it.
    bool EntryPictureKnown(int index) const;
    int EntryHeight(int index);
    int EntryOriginalWidth(int index) const;
    int EntryOriginalHeight(int index) const;
    int64_t EntryUserValue(int index) const;
    int EntryID(int index) const;
    std::string EntryTopText(int index) const;
    std::string EntryInfoText(int index) const;
    std::string EntryBottomText(int index) const;
    bool EntryChecked(int index) const;
    // The stable id of an entry (0 out of range), and the entry's index from it (-1 when gone).
    uint64_t EntryId(int index) const;
    int IndexOfEntryId(uint64_t id) const;

    // --- entries: writes ---
    void SetEntryFileName(int index, const std::string& value);
    void SetEntryID(int index, int value);
    void SetEntryText(int index, TOVMTextPos position, const std::string& value);
    void SetEntryFileSize(int index, int64_t value);
    void SetEntryCreateDate(int index, TDateTime value);
    void SetEntryEditDate(int index, TDateTime value);
    void SetEntryUserValue(int index, int64_t value);
    // The archive item an entry shows (set by the fill): loads, information and extraction go
    // to that item, whatever its name. None for other entries.
    void SetEntryArchiveItem(int index, TOVEntryHandle item);
    TOVEntryHandle EntryArchiveItem(int index) const;
    // The catalogue of the archive the view was last filled from (null when it shows none).
    const std::shared_ptr<TOVArchiveCatalog>& FilledCatalog() const { return model_.FilledCatalog(); }
    // Set by the archive fill, with the entries it makes.
    void SetFilledCatalog(std::shared_ptr<TOVArchiveCatalog> catalog) { model_.SetFilledCatalog(std::move(catalog)); }
    TOVEntryHandle ArchiveItemOf(const TOVImageInfo& entry) const { return model_.ArchiveItemOf(entry); }

    // --- folders on disk ---
    // Lists a folder on disk (not one inside an archive) into the view: its sub-folders, archives
    // and files, without dot files unless showHidden; pictures load on demand like any others.
    // The folder is read on a worker; its entries arrive in batches on the GUI thread, the first
    // at once (OnFolderBatch after each, then OnFolderListed). Appends, as the archive fill does;
    // Clear, or another folder fill, stops a running listing. Through the browsing controller.
    void FillFromFolder(const std::string& folder, bool showHidden, TOVOvantaMViewDefaultText topKind,
                        TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind);
    bool FolderListingRunning() const { return browsing_ && browsing_->FolderListingRunning(); }
    // Whether the entry is a file or folder a folder fill found on disk (not an archive item).
    bool EntryOnDisk(int index) const;
    // Whether the entry's picture failed for want of its archive's password (it shows a lock).
    bool EntryLocked(int index) const;
    // Asks for the archive's password again (a decline no longer holds) and makes the locked
    // entries' pictures anew once it is given.
    void AskPasswordAgain(int index);
    // After each batch of a folder fill (added: its entries, appended at the end).
    std::function<void(TOVCustomMView& sender, int added)> OnFolderBatch;
    // At the end of a folder fill: an empty error, or why the folder could not be read (what was
    // read before stays). Not after a listing that was stopped.
    std::function<void(TOVCustomMView& sender, const std::string& error)> OnFolderListed;

    // --- mutations ---
    // selectMode 0 leaves the selection, 1 selects the entry when nothing is selected, 2 always.
    int InsertEntry(int index, int selectMode);
    int InsertFileEntry(int index, const std::string& fileName, bool loadOnDemand, TOVOvantaMViewDefaultText topKind,
                        TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind, bool select,
                        bool isFolder);
    void DeleteEntry(int index);
    void Clear() { ClearEx(true, true); }
    void ClearEx(bool entries, bool caches);

    // Stores a loaded picture for the entry (StoreType decides what is kept); exifDate, when
    // known, becomes the creation date. False for an index out of range.
    bool SetEntryImage(int index, const TOVBitmap& picture, int originalWidth = 0, int originalHeight = 0,
                       TDateTime exifDate = 0);
    // Marks the entry's load as failed: it shows an icon from now on.
    void SetEntryFailed(int index);
    // Loads the entry's picture now, on this thread. False when it could not be loaded.
    bool LoadEntryNow(int index, bool fullSize = false);

    // --- on-demand loading (the thumbnail engine through TOVStarter) ---
    // Asks for the entry's picture at queue position (-1: a look-ahead request, low priority).
    // False for entries that are never queued (folders, frames, no file name).
    bool QueueEntryLoad(int index, int position);
    void CancelEntryLoad(int index);
    void CancelAllLoads();
    // 0: every load runs synchronously while painting.
    int ThreadPoolSize() const { return loads_.Requests().PoolSize(); }
    void SetThreadPoolSize(int value);
    int LookAheadCount = 0;  // entries after the last visible one asked for in advance; -1 a screen's worth
    int KeepWindow = 15;     // entries this far out of view drop their stored pictures; -1 never
    // Requests waiting or running in the engine.
    int PendingLoads() const { return loads_.Requests().Pending(); }
    // Waits until the engine is idle and its results are stored (tests, benchmarks).
    void WaitForLoads();
    TOVStarter* Starter() const { return loads_.Requests().Starter(); }

    // --- sorting ---
    void Sort(TOVOvantaMViewSortBy key, bool ascending, bool caseSensitive);
    TOVOvantaMViewSortBy SortKey() const { return model_.SortKey(); }
    uint8_t SortFlags() const { return model_.SortFlags(); }

    // --- selection ---
    int SelectedIndex() const { return selection_.Current(); }
    // Selects one entry as a plain click would (not user-driven: no OnImageSelect).
    void SetSelectedIndex(int index);
    void SelectEntry(int index) { SetSelectedIndex(index); }
    void DeselectAll();
    void SelectAll();
    bool IsSelected(int index) const;
    int MultiSelectedCount() const;
    // The i-th selected entry in ascending order (-1 out of range).
    int MultiSelectedIndex(int i) const;
    // Entries whose cells meet a rectangle in content coordinates, from the rows and columns it
    // spans (spacing between cells hits nothing).
    std::vector<int> EntriesInRect(const QRect& content) const;
    int EntryAtPos(int x, int y) const;  // client coordinates; -1 when none
    bool KeepSelectionVisible = true;
    bool EnableMultiSelect = false;
    TOVMultiSelectionOptions MultiSelectionOptions = 0;
    uint8_t MouseInteract = mmiSelect;
    uint8_t KeyInteract = mkiMoveSelected;
    bool ReadOnly = false;
    bool RubberBandShown() const;
    QRect RubberBandRect() const;  // client coordinates

    // --- geometry ---
    int ThumbWidth() const { return geometry_.Params().ThumbWidth; }
    int ThumbHeight() const { return geometry_.Params().ThumbHeight; }
    void SetThumbWidth(int value);
    void SetThumbHeight(int value);
    double Zoom() const { return geometry_.Params().Zoom; }
    void SetZoom(double value);
    int HorizBorder() const { return geometry_.Params().HorizBorder; }
    int VertBorder() const { return geometry_.Params().VertBorder; }
    void SetHorizBorder(int value) { SetGeometryValue(geometry_.Params().HorizBorder, value); }
    void SetVertBorder(int value) { SetGeometryValue(geometry_.Params().VertBorder, value); }
    int UpperGap() const { return geometry_.Params().UpperGap; }
    int BottomGap() const { return geometry_.Params().BottomGap; }
    int LeftGap() const { return geometry_.Params().LeftGap; }
    int RightGap() const { return geometry_.Params().RightGap; }
    void SetUpperGap(int value) { SetGap(geometry_.Params().UpperGap, value); }
    void SetBottomGap(int value) { SetGap(geometry_.Params().BottomGap, value); }
    void SetLeftGap(int value) { SetGap(geometry_.Params().LeftGap, value); }
    void SetRightGap(int value) { SetGap(geometry_.Params().RightGap, value); }
    int TextMargin() const { return geometry_.Params().TextMargin; }
    void SetTextMargin(int value);
    int GridWidth() const { return geometry_.Params().GridWidth; }
    void SetGridWidth(int value) { SetGeometryValue(geometry_.Params().GridWidth, value); }
    int OuterMargin() const { return geometry_.Params().OuterMargin; }
    void SetOuterMargin(int value) { SetGeometryValue(geometry_.Params().OuterMargin, value); }
    bool RightToLeft() const { return geometry_.Params().RightToLeft; }
    void SetRightToLeft(bool value);
    TOVMStyle Style() const { return geometry_.Params().Style; }
    void SetStyle(TOVMStyle value);
    bool AutoAdjustStyle = false;
    void ApplyStylePreset(TOVMStyle style, TOVOvantaMViewDefaultText top, TOVOvantaMViewDefaultText info,
                          TOVOvantaMViewDefaultText bottom, double zoom, bool setGaps, bool setBorders, bool boldTopText,
                          bool setGridWidth);
    TOVMThumbnailOptionsEx ThumbnailOptionsEx() const { return geometry_.Params().Options; }
    void SetThumbnailOptionsEx(TOVMThumbnailOptionsEx value);
    TOVOvantaMViewDefaultText DefaultText(TOVMTextPos position) const { return defaultText_[position]; }
    void SetDefaultText(TOVMTextPos position, TOVOvantaMViewDefaultText kind);
    // The Columns style's widths (top, bottom, info); -1 automatic.
    void SetColumnWidth(TOVMTextPos position, int width);
    std::array<int, 3> ColumnWidthSettings() const { return columnWidths_; }
    QFont& TextFont(TOVMTextPos position) { return fonts_[position]; }
    void TextFontChanged();
    // The filter: entries whose text for FilterField does not match Filter are hidden.
    const std::string& Filter() const { return model_.Filter(); }
    void SetFilter(const std::string& value);
    TOVOvantaMViewSortBy FilterField() const { return model_.FilterField(); }
    void SetFilterField(TOVOvantaMViewSortBy value);

    const TOVMLayoutMetrics& Metrics() const { return geometry_.Metrics(); }
    const TOVMLayoutParams& LayoutParams() const { return geometry_.Params(); }
    const TOVMGeometry& Geometry() const { return geometry_; }
    std::array<int, 3> ColumnWidths() const;
    int HeaderHeight() const;
    int TextLineHeight(TOVMTextPos position) const;
    int ColumnCount() const { return geometry_.Metrics().Columns; }
    // The cell of an entry in content coordinates (empty for hidden or out-of-range entries).
    QRect EntryRect(int index) const;
    int EntryAt(int x, int y) const;  // client coordinates; -1 when none
    QSize ContentExtent() const { return geometry_.Extent(); }

    int ViewX() const { return geometry_.X(); }
    int ViewY() const { return geometry_.Y(); }
    void SetViewXY(int x, int y);
    void ScrollToEntry(int index, bool centre = false);
    int MaxViewX() const;
    int MaxViewY() const;

    // --- storage and painting ---
    TOVStoreType StoreType = ovtNormal;
    int ImageCacheSize() const { return imageCacheSize_; }
    void SetImageCacheSize(int value);
    // Bytes the display cache may hold; copies of cells out of view are dropped beyond it.
    int64_t DisplayCacheLimit = int64_t(96) << 20;
    TResampleFilter ThumbnailDisplayFilter = rfNone;
    // Pictures are turned upright by their EXIF orientation.
    bool AdjustOrientation = false;
    TOVMultiBitmap& ImageList() { return model_.List(); }
    // The entries as a model of their own (records, archive items, sort, filter).
    const TOVMEntryModel& Entries() const { return model_; }
    TOVVirtualImageList& DisplayCache() { return copies_.Cache(); }
    void ResetDisplayCaches();

    QColor ThumbnailsBackground;  // invalid: the view background
    QColor ThumbnailsBackgroundSelected{218, 234, 252};
    QColor ThumbnailsBackgroundHover{229, 243, 255};
    int ThumbnailsBorderWidth = 1;
    QColor ThumbnailsBorderColor;  // invalid: the palette's button colour
    int SelectionWidth = 1;
    QColor SelectionColor{125, 162, 206};
    bool HideSelectionOnDefocus = false;
    bool ThumbnailsInternalBorder = false;
    QColor ThumbnailsInternalBorderColor{0, 0, 0};
    QColor SelectedFontColor;  // invalid: the font colour
    bool EnableAlphaChannel = true;
    TOVMTruncSide TruncSide = ovmtsLeft;
    bool TextDisplay() const { return geometry_.Params().TextDisplay; }

    // The resolved text of an entry in a position (macros replaced, the default kind when empty).
    std::string EntryText(int index, TOVMTextPos position);
    std::string CutNameHint(int index);
    // The text of a kind for an entry.
    std::string KindText(int index, TOVOvantaMViewDefaultText kind);

    void Update() override;
    void UpdateEx(bool resetCaches, bool showSelected);
    // The picture PaintNow drew (tests, benchmarks, screenshots).
    const QImage& BackBuffer() const { return backBuffer_; }
    // Paints the client area into BackBuffer now, as a paint event paints the window.
    void PaintNow();

    // The extraction object, owned by the browsing controller (shell/ovanta_mio.h).
    TOvantaMIO& MIO();
    // The browsing controller: the fills and the extraction object are its; the view owns it
    // once attached (shell/browsing.h attaches one on first request). Browsing() raises
    // EOVException when none is attached.
    void AttachBrowsing(std::unique_ptr<TOVMBrowsingFront> browsing);
    TOVMBrowsingFront* BrowsingFront() const { return browsing_.get(); }
    TOVMBrowsingFront& Browsing() const;
    // For the fills: the work state and the sort the entries came in; after entries were added
    // under an update lock, the layout and the selection's listeners; a listed file's facts came
    // from the file system; the preview's delay starts again (the first entry is settled).
    void SetWork(TOVMViewWork value) { work_ = value; }
    void SetSortState(TOVOvantaMViewSortBy key, uint8_t flags) { model_.SetSortState(key, flags); }
    void EntriesAdded();
    void SetEntryListedOnDisk(int index);
    void RestartPreviewDelay();
    TOVMViewWork WorkState() const { return work_; }

    // --- events ---
    std::function<void(TOVCustomMView& sender)> OnChanged;
    std::function<void(TOVCustomMView& sender, TOVUpdateParamsOp op, int index, int paramEx)> OnChangedEx;
    std::function<void(TOVCustomMView& sender)> OnSelectionChanged;
    std::function<void(TOVCustomMView& sender, int index)> OnCreateImage, OnDestroyImage;
    std::function<void(TOVCustomMView& sender, int index, TOVMTextPos position, std::string& text)> OnGetText;
    std::function<void(TOVCustomMView& sender, int index)> OnImageLoaded;
    // A click on a column's caption in the Columns style: what that column shows.
    std::function<void(TOVCustomMView& sender, TOVOvantaMViewDefaultText column)> OnHeaderClick;
    // An entry's picture could not be made (it shows as an icon from now on).
    std::function<void(TOVCustomMView& sender, int index)> OnImageLoadFailed;
    std::function<void(TOVCustomMView& sender)> OnAllDisplayed;
    std::function<void(TOVCustomMView& sender, int newIndex, bool& allow)> OnSelectionChanging;
    std::function<void(TOVCustomMView& sender, int index)> OnImageSelect, OnImageDeselect;
    std::function<void(TOVCustomMView& sender)> OnDblClick;
    // After SetStyle changed the style (the wheel with Ctrl changes it too).
    std::function<void(TOVCustomMView& sender)> OnStyleChanged;
    std::function<void(TOVCustomMView& sender, int index, TOVMTextPos position, std::string& text, bool& allow)> OnEditText;
    std::function<void(TOVCustomMView& sender, TOVAfterEvent event)> OnAfterEvent;
    std::function<void(TOVCustomMView& sender, TOVHintSource source, int index, int button, std::string& hint)> OnGetHint;
    std::function<void(TOVCustomMView& sender, double& newZoom)> OnZoomIn, OnZoomOut;

    // --- the attached preview and hints ---
    TOvantaView* AttachedOvantaView() const { return attached_; }
    void SetAttachedOvantaView(TOvantaView* view);
    // The delay between a selection change and the preview's update (0: at once).
    int PreviewDelayMs = 100;
    bool ShowThumbnailHint() const { return showThumbnailHint_; }
    void SetShowThumbnailHint(bool value);
    // The hint lines of an entry ("File: a.jpg\nFolder: ...").
    std::string ThumbnailHint(int index);
    const std::string& CurrentHint() const { return currentHint_; }
    // The preview's update now, as the timer would (tests).
    void UpdateAttachedNow();
    // The entries on screen asked of the thumbnail engine now (after a fill, its sorting and
    // selection), not after the next paint.
    void AskForScreenNow();
    bool PreviewUpdatePending() const { return previewTimer_.isActive(); }
    // What the preview says of an entry whose archive changed on disk since the fill.
    static constexpr const char* kArchiveChangedHint = "The archive changed on disk: F5 reads it again";
    // The preview's stand-in is the picture kept from an earlier showing of the entry.
    bool PreviewShowsKeptPicture() const { return keptPreviewShown_; }
    // The in-place editor of an entry's text, while open.
    QLineEdit* TextEditor() const { return textEditor_.Editor(); }
    void EditEntryText(int index, TOVMTextPos position);
    void CommitTextEdit();
    void CancelTextEdit();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void DoMouseWheel(int direction, QPoint pos, Qt::KeyboardModifiers modifiers) override;
    void scrollContentsBy(int dx, int dy) override;

    void SetGeometryValue(int& field, int value);
    void SetGap(int& field, int value);
    void ChangeNotifications();
    void SelectionChanged();

private:
    // The input's narrow interface (mview_input.h).
    TOVMSelection& InputSelection() override { return selection_; }
    TOVMTextEditor& InputEditor() override { return textEditor_; }
    TOVImageInfo* InputEntry(int index) const override { return At(index); }
    TOVMSelectionRules InputSelectionRules() const override { return SelectionRules(); }
    bool InputAllowsSelection(int index) override { return AllowSelection(index); }
    void InputSelectionChanged() override { SelectionChanged(); }
    void InputEntryChanged(const TOVImageInfo& entry) override { InvalidateEntry(entry); }
    bool InputCanEditText(int index, TOVMTextPos position) const override { return CanEditText(index, position); }
    void InputHover(QPoint at) override { UpdateHint(at); }
    void InputAfterEvent(TOVAfterEvent event) override { AfterEvent(event); }
    const TOVMouseWheelParams& InputWheelParams(Qt::KeyboardModifiers modifiers) const override {
        return WheelParamsFor(modifiers);
    }
    void InputSetColumnWidths(const std::array<int, 3>& widths) override;
    void LayoutPass();
    void UpdateScrollBars();
    void RecomputeTextLines();
    void PaintArea(QPainter& painter, const QRegion& region);
    // The painter's narrow interface (mview_cell_painter.h), and what a paint hands it.
    std::string PainterText(int index, TOVMTextPos position, const std::string& fallback) override;
    QImage PainterPicture(TOVImageInfo& entry, int boxWidth, int boxHeight) override;
    TOVMPaintLook PaintLook() const;
    // How display copies are made, and the picture box they fit.
    TOVMCopyLook CopyLook() const;
    QSize PictureBox() const;
    // Loading.
    // The load controller's narrow interface (mview_load_controller.h).
    TOVMLoadSettings LoadSettings() const override;
    QSize LoadClient() const override;
    void LoadRepaint(const QRegion& region) override;
    void LoadArrived(TOVImageInfo& entry, int index) override;
    void LoadFailed(TOVImageInfo& entry, int index) override;
    void LoadScreenComplete() override;
    void LoadScreenSeen(const std::vector<TOVImageInfo*>& visible) override;
    bool LoadPreviewBusy() const override;
    void LoadPasswordGiven() override;
    int IndexOf(const TOVImageInfo& entry) const { return model_.IndexOf(entry); }
    void InvalidateEntry(const TOVImageInfo& entry);
    // Selection, hints, the preview and the in-place editor.
    bool AllowSelection(int index);
    TOVMSelectionRules SelectionRules() const;
    void EntryMarked(TOVImageInfo& entry, bool selected, bool userDriven);
    void UpdateHint(QPoint at);
    void RequestPreviewUpdate();
    std::string PreviewKey(int index) const;
    void ShowThumbnailInPreview(const TOVImageInfo& e);
    void FindKeptPreview(const TOVPreviewSubject& subject);
    void KeepPreviewShown();
    void DetachPreview();
    void Navigate(bool next, bool toEnd);
    bool CanEditText(int index, TOVMTextPos position) const;
    void EditAfterClick(int target, QPoint at);
    void TextEditCommitted(int index, TOVMTextPos position, std::string& text);
    void AfterEvent(TOVAfterEvent event) {
        if (OnAfterEvent) OnAfterEvent(*this, event);
    }
    void TrimDisplayCache();
    TOVFilterSources FilterSources();
    void LookUpFileInfo(TOVImageInfo& entry);
    TOVImageInfo* At(int index) const { return model_.At(index); }
    static void AssertGuiThread();
    // The entry at index, about to be changed: checks the thread first.
    TOVImageInfo* ToChange(int index) {
        AssertGuiThread();
        return At(index);
    }

    TOVMEntryModel model_;
    TOVMDisplayCopies copies_;
    TOVMGeometry geometry_;
    bool inUpdate_ = false;
    bool settingBars_ = false;
    std::array<TOVOvantaMViewDefaultText, 3> defaultText_{ovdtNone, ovdtNone, ovdtNone};
    std::array<bool, 3> textLineOn_{false, false, false};
    std::array<QFont, 3> fonts_;
    std::array<int, 3> columnWidths_{-1, -1, -1};  // top, bottom, info
    int imageCacheSize_ = 100;
    TOVMViewWork work_ = ovmwIdle;
    QImage backBuffer_;
    // Selection and input.
    TOVMSelection selection_;
    std::unique_ptr<TOVMInput> input_;  // held apart: it calls into the view
    TOVMTextEditor textEditor_;
    TOVMTextCache textRects_;  // the texts of the cells on screen, by entry id
    TOVMCellPainter painter_{geometry_, fonts_, textRects_, static_cast<TOVMCellPainterHost&>(*this)};
    // The attached preview.
    TOvantaView* attached_ = nullptr;
    int attachedListener_ = 0;
    std::string shownKey_;
    QTimer previewTimer_;
    QElapsedTimer lastPreviewLoad_;  // since the preview's last load began
    bool showThumbnailHint_ = false;
    std::string currentHint_;
    // Pictures the preview showed for archive items, kept to show at once next time; the serial
    // names the preview load a look-up belongs to.
    std::unique_ptr<TOVKeptPreviews> keptPreviews_;
    uint64_t previewSerial_ = 0;
    bool keptPreviewShown_ = false;  // the current load's stand-in is its kept picture
    bool changedHintShown_ = false;  // the preview says the archive changed on disk
    // The fills and the extraction object (reset first in the destructor: its workers post).
    std::unique_ptr<TOVMBrowsingFront> browsing_;
    // Last member: destroyed first, so the engine has stopped before anything it feeds goes.
    TOVMLoadController loads_{model_, geometry_, copies_, static_cast<TOVMLoadHost&>(*this)};
};

class TOvantaMView : public TOVCustomMView {
    Q_OBJECT
public:
    using TOVCustomMView::TOVCustomMView;

    // Adds entries for the items of an archive, or of one folder inside it (the fill rules are in
    // shell/archive_fill.cpp), through the browsing controller. Raises EOV7zException when the
    // archive cannot be read.
    void FillFromArchive(const std::string& path, const std::string& innerFolder, TOVFolderFileTypes fileTypes,
                         const std::string& customExtensions, bool loadOnDemand, TOVOvantaMViewDefaultText topKind,
                         TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind, bool showFolders);
    // The fill routine with its three extra inputs: a name pattern, excluded extensions, a limit.
    void FillFromArchiveEx(const std::string& path, const std::string& innerFolder, bool includeAll, bool includeVideos,
                           const std::string& inclusions, const std::string& exclusions, const std::string& pattern,
                           int maxCount, bool loadOnDemand, TOVOvantaMViewDefaultText topKind,
                           TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind, bool showFolders);

    std::function<void(TOvantaMView& sender, int idx, const std::string& fileName, bool isFolder, bool isHidden,
                       int64_t sizeBytes, TDateTime createDate, TDateTime editDate, bool& allow)>
        OnImageAdd;
    std::function<void(TOvantaMView& sender, int percent)> OnProgress;
    std::function<void(TOvantaMView& sender)> OnFinishWork;
};
