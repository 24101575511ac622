#pragma once
// TOVCustomMView / TOvantaMView: the thumbnail browser view. One cell per entry, laid out as a
// grid, a details list, columns or file names; pictures live in the image list's store and are
// drawn from display-size copies kept in the display cache "ICACHE"; paints go through a back
// buffer and touch only the visible cells. GUI thread; the view's lock (Lock()) guards the entry
// list against loader threads, which read entries and store pictures under it.
#include <QFont>
#include <QImage>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/resample_filter.h"
#include "mview/icon_images.h"
#include "mview/image_info.h"
#include "mview/multi_bitmap.h"
#include "mview/mview_layout.h"
#include "mview/mview_sort.h"
#include "mview/mview_texts.h"
#include "mview/ovanta_mio.h"
#include "view/ov_view.h"

enum TOVStoreType : uint8_t { ovtNormal, ovtThumb, ovtFastThumb };
enum TOVMTextPos : uint8_t { ovmtpTop, ovmtpBottom, ovmtpInfo };
enum TOVFolderFileTypes : uint8_t { ovfAllImages, ovfAllImagesAndVideos, ovfAllFiles, ovfCustom };
enum TOVMViewWork : uint8_t { ovmwIdle, ovmwFilling };

class TOVCustomMView : public TOVView {
    Q_OBJECT
public:
    explicit TOVCustomMView(QWidget* parent = nullptr);
    ~TOVCustomMView() override;

    // The view's critical section: entries are changed and painted under it.
    std::recursive_mutex& Lock() const { return lock_; }

    // --- entries: reads (an index out of range gives the fallback, never an error) ---
    int EntryCount() const;
    std::string EntryFileName(int index) const;
    int EntryKind(int index) const;
    TDateTime EntryCreateDate(int index);
    TDateTime EntryEditDate(int index);
    int64_t EntryFileSize(int index) const;
    int EntryWidth(int index);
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

    // --- sorting ---
    void Sort(TOVOvantaMViewSortBy key, bool ascending, bool caseSensitive);
    TOVOvantaMViewSortBy SortKey() const { return sortKey_; }
    uint8_t SortFlags() const { return sortFlags_; }

    // --- selection (the full model comes with the mouse and keyboard) ---
    int SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int index);
    void DeselectAll();
    bool IsSelected(int index) const;
    bool KeepSelectionVisible = true;

    // --- geometry ---
    int ThumbWidth() const { return params_.ThumbWidth; }
    int ThumbHeight() const { return params_.ThumbHeight; }
    void SetThumbWidth(int value);
    void SetThumbHeight(int value);
    double Zoom() const { return params_.Zoom; }
    void SetZoom(double value);
    int HorizBorder() const { return params_.HorizBorder; }
    int VertBorder() const { return params_.VertBorder; }
    void SetHorizBorder(int value) { SetGeometryValue(params_.HorizBorder, value); }
    void SetVertBorder(int value) { SetGeometryValue(params_.VertBorder, value); }
    int UpperGap() const { return params_.UpperGap; }
    int BottomGap() const { return params_.BottomGap; }
    int LeftGap() const { return params_.LeftGap; }
    int RightGap() const { return params_.RightGap; }
    void SetUpperGap(int value) { SetGap(params_.UpperGap, value); }
    void SetBottomGap(int value) { SetGap(params_.BottomGap, value); }
    void SetLeftGap(int value) { SetGap(params_.LeftGap, value); }
    void SetRightGap(int value) { SetGap(params_.RightGap, value); }
    int TextMargin() const { return params_.TextMargin; }
    void SetTextMargin(int value);
    int GridWidth() const { return params_.GridWidth; }
    void SetGridWidth(int value) { SetGeometryValue(params_.GridWidth, value); }
    int OuterMargin() const { return params_.OuterMargin; }
    void SetOuterMargin(int value) { SetGeometryValue(params_.OuterMargin, value); }
    bool RightToLeft() const { return params_.RightToLeft; }
    void SetRightToLeft(bool value);
    TOVMStyle Style() const { return params_.Style; }
    void SetStyle(TOVMStyle value);
    bool AutoAdjustStyle = false;
    void ApplyStylePreset(TOVMStyle style, TOVOvantaMViewDefaultText top, TOVOvantaMViewDefaultText info,
                          TOVOvantaMViewDefaultText bottom, double zoom, bool setGaps, bool setBorders, bool boldTopText,
                          bool setGridWidth);
    TOVMThumbnailOptionsEx ThumbnailOptionsEx() const { return params_.Options; }
    void SetThumbnailOptionsEx(TOVMThumbnailOptionsEx value);
    TOVOvantaMViewDefaultText DefaultText(TOVMTextPos position) const { return defaultText_[position]; }
    void SetDefaultText(TOVMTextPos position, TOVOvantaMViewDefaultText kind);
    // The Columns style's widths (top, bottom, info); -1 automatic.
    void SetColumnWidth(TOVMTextPos position, int width);
    QFont& TextFont(TOVMTextPos position) { return fonts_[position]; }
    void TextFontChanged();
    // The filter: entries whose text for FilterField does not match Filter are hidden.
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& value);
    TOVOvantaMViewSortBy FilterField() const { return filterField_; }
    void SetFilterField(TOVOvantaMViewSortBy value);

    const TOVMLayoutMetrics& Metrics() const { return metrics_; }
    const TOVMLayoutParams& LayoutParams() const { return params_; }
    std::array<int, 3> ColumnWidths() const;
    int HeaderHeight() const;
    int TextLineHeight(TOVMTextPos position) const;
    int ColumnCount() const { return metrics_.Columns; }
    // The cell of an entry in content coordinates (empty for hidden or out-of-range entries).
    QRect EntryRect(int index) const;
    int EntryAt(int x, int y) const;  // client coordinates; -1 when none
    QSize ContentExtent() const { return extent_; }

    int ViewX() const { return viewX_; }
    int ViewY() const { return viewY_; }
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
    TOVMultiBitmap& ImageList() { return *list_; }
    TOVVirtualImageList& DisplayCache() { return *icache_; }
    TOVCachedIconList& IconCache() { return icons_; }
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
    bool TextDisplay() const { return params_.TextDisplay; }

    // The resolved text of an entry in a position (macros replaced, the default kind when empty).
    std::string EntryText(int index, TOVMTextPos position);
    // The text of a kind for an entry.
    std::string KindText(int index, TOVOvantaMViewDefaultText kind);

    void Update() override;
    void UpdateEx(bool resetCaches, bool showSelected);
    // The back buffer as last painted (tests, benchmarks).
    const QImage& BackBuffer() const { return backBuffer_; }
    // Paints the client area into the back buffer now, as a paint event would.
    void PaintNow();
    // Waits for nothing: loads run one at a time from the event loop until on-demand loading
    // takes over; this runs all that are queued (tests).
    void RunQueuedLoads();

    TOvantaMIO& MIO();
    TOVMViewWork WorkState() const { return work_; }

    // --- events ---
    std::function<void(TOVCustomMView& sender)> OnChanged;
    std::function<void(TOVCustomMView& sender, TOVUpdateParamsOp op, int index, int paramEx)> OnChangedEx;
    std::function<void(TOVCustomMView& sender)> OnSelectionChanged;
    std::function<void(TOVCustomMView& sender, int index)> OnCreateImage, OnDestroyImage;
    std::function<void(TOVCustomMView& sender, int index, TOVMTextPos position, std::string& text)> OnGetText;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void DoMouseWheel(int direction, QPoint pos, Qt::KeyboardModifiers modifiers) override;
    void scrollContentsBy(int dx, int dy) override;

    void SetGeometryValue(int& field, int value);
    void SetGap(int& field, int value);
    void ChangeNotifications();
    void SelectionChanged();
    void SetWork(TOVMViewWork value) { work_ = value; }
    void SetSortState(TOVOvantaMViewSortBy key, uint8_t flags) { sortKey_ = key, sortFlags_ = flags; }

private:
    struct TCellColors;
    void LayoutPass();
    void UpdateScrollBars();
    void RecomputeTextLines();
    void PaintArea(const QRect& area);
    void PaintCell(QPainter& painter, int index, bool paintedPicture);
    void PaintHeader(QPainter& painter);
    QImage DisplayImageFor(TOVImageInfo& entry, int boxWidth, int boxHeight);
    QImage IconFor(TOVImageInfo& entry, int boxWidth, int boxHeight, bool pending);
    void DrawTexts(QPainter& painter, int index, const QRect& cell, bool selected);
    void DrawOneText(QPainter& painter, const std::string& text, TOVMTextPos position, const QRect& where,
                     int flags, bool selected);
    void QueueLoad(TOVImageInfo& entry);
    void LoadNextQueued();
    void TrimDisplayCache();
    bool IsEntryVisibleByFilter(int index);
    void LookUpFileInfo(TOVImageInfo& entry);
    TOVImageInfo* At(int index) const { return list_->Entry(index); }

    mutable std::recursive_mutex lock_;
    std::unique_ptr<TOVMultiBitmap> list_;
    std::unique_ptr<TOVVirtualImageList> icache_;
    TOVCachedIconList icons_;
    std::unique_ptr<TOvantaMIO> mio_;
    TOVMLayoutParams params_;
    TOVMLayoutMetrics metrics_;
    int effectiveColumns_ = -1;
    std::vector<int> shown_;  // indexes of the entries shown, in layout order
    QSize extent_;
    int viewX_ = 0, viewY_ = 0;
    bool inUpdate_ = false;
    bool settingBars_ = false;
    int selectedIndex_ = -1;
    TOVOvantaMViewSortBy sortKey_ = ovsbFilename;
    uint8_t sortFlags_ = 0;
    std::array<TOVOvantaMViewDefaultText, 3> defaultText_{ovdtNone, ovdtNone, ovdtNone};
    std::array<bool, 3> textLineOn_{false, false, false};
    std::array<QFont, 3> fonts_;
    std::array<int, 3> columnWidths_{-1, -1, -1};  // top, bottom, info
    std::string filter_;
    TOVOvantaMViewSortBy filterField_ = ovsbFilenameWithoutPath;
    int imageCacheSize_ = 100;
    TOVMViewWork work_ = ovmwIdle;
    QImage backBuffer_;
    // Pictures waiting to be loaded, by entry id, most recently queued first.
    std::deque<uint64_t> loadQueue_;
    QTimer loadTimer_;
    int hoverIndex_ = -1;
    // The entry each display copy belongs to (records never move in memory while they live).
    std::unordered_map<TOVStoreHandle, TOVImageInfo*> cacheOwners_;
    QImage folderIcon_;
};

class TOvantaMView : public TOVCustomMView {
    Q_OBJECT
public:
    using TOVCustomMView::TOVCustomMView;

    // Adds entries for the items of an archive, or of one folder inside it (see the fill rules in
    // archive_fill.cpp). Raises EOV7zException when the archive cannot be read.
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
