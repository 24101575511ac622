#pragma once
// Geometry of the thumbnail view: gaps, cell, picture box and pitch, the text area, spacing,
// columns and origin offsets, from the view's properties and its client size. Pure; any thread.
#include <array>
#include <cstdint>

enum TOVMStyle : uint8_t { ovmsFlat, ovmsLargeFlat, ovmsFlatAndWide, ovmsColumns, ovmsFilenames };

// TOVMThumbnailOptionsEx members, as bits.
enum TOVMThumbnailOptionEx : uint32_t {
    ovtxCenterThumbnailColumn = 1u << 0,
    ovtxShowIconForUnknownFormat = 1u << 1,
    ovtxShowIconWhileLoading = 1u << 2,
    ovtxShowShadowForIcons = 1u << 3,
    ovtxShowShadowForFolders = 1u << 4,
    ovtxEnableInternalIcons = 1u << 5,
    ovtxStretchSmallImages = 1u << 6,
    ovtxOnlyShowIcons = 1u << 7,
    ovtxFillWithImgBackground = 1u << 8,
    ovtxDrawTextFullWidth = 1u << 9,
    ovtxAutoPadThumbnailColumns = 1u << 10,
    ovtxCenterSingleFrame = 1u << 11,
    ovtxShowPreviewWhileDragging = 1u << 12,
    ovtxShowInsertPointWhileDragging = 1u << 13,
};
using TOVMThumbnailOptionsEx = uint32_t;
constexpr TOVMThumbnailOptionsEx kDefaultThumbnailOptionsEx =
    ovtxShowIconForUnknownFormat | ovtxShowIconWhileLoading | ovtxEnableInternalIcons | ovtxStretchSmallImages |
    ovtxAutoPadThumbnailColumns | ovtxCenterSingleFrame | ovtxShowPreviewWhileDragging;

enum TOVDisplayMode : uint8_t { mdGrid, mdSingle };

struct TOVMLayoutParams {
    int ThumbWidth = 100, ThumbHeight = 100;
    double Zoom = 100;
    double Dpi = 1;  // the DPI factor (screen DPI / 96 under automatic scaling)
    int HorizBorder = 4, VertBorder = 4;
    int UpperGap = 0, BottomGap = 0, LeftGap = 0, RightGap = -1;
    int TextMargin = 0;
    int GridWidth = -1;
    TOVMStyle Style = ovmsFlat;
    TOVMThumbnailOptionsEx Options = kDefaultThumbnailOptionsEx;
    int OuterMargin = 0;
    TOVDisplayMode DisplayMode = mdGrid;
    bool TextDisplay = true;
    // Heights of the top, info and bottom text lines (0: off).
    int TopLine = 0, InfoLine = 0, BottomLine = 0;
    int TextAreaOverride = -1;             // -1 automatic
    std::array<int, 3> ColumnWidths{-1, -1, -1};  // Columns style: top, bottom, info; -1 automatic
    std::array<bool, 3> ColumnShown{true, true, true};
    bool RightToLeft = false;
    int HeaderHeight = 0;  // the Columns header, 0 when not shown
};

struct TOVMLayoutMetrics {
    int GapLeft = 0, GapTop = 0, GapRight = 0, GapBottom = 0;
    int BaseWidth = 0, BaseHeight = 0;      // scaled
    int TextArea = 0;
    int BoxWidth = 1, BoxHeight = 1;        // the picture box
    int CellWidth = 0, CellHeight = 0;
    int PitchWidth = 1, PitchHeight = 1;
    int MarginX = 0, MarginY = 0;
    int Spacing = 0;
    int Columns = 1;
    int XOffset = 0, YOffset = 0;
    int AutomaticColumns = 1;  // the automatic count, for views that keep it as the effective count
};

// trunc(value x zoom x dpi / 100).
int ScaledValue(int value, double zoom, double dpi);
bool HasTextArea(TOVMStyle style);
// effectiveColumns: the kept count (-1 when the view computes it each pass).
TOVMLayoutMetrics ComputeLayoutMetrics(const TOVMLayoutParams& p, int clientWidth, int clientHeight, int visibleCount,
                                       int effectiveColumns);
// Widths of the Columns style's three columns (top, bottom, info).
std::array<int, 3> ColumnWidthsFor(const TOVMLayoutParams& p, const TOVMLayoutMetrics& m, int clientWidth);
// Cell origin in content coordinates of the visible entry at (row, column).
void CellOrigin(const TOVMLayoutParams& p, const TOVMLayoutMetrics& m, int row, int column, int clientWidth,
                int clientHeight, int& left, int& top);
