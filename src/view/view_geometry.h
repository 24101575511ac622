#pragma once
// The display arithmetic of the single-image view: fit and automatic fit zoom, scroll limits,
// placement of the zoomed image in the area, and the screen/image coordinate tables of the
// visible part. Pure values, no widget; one thread at a time.
#include <vector>

// round() of the view's formulas: to the nearest integer, halves to even.
int RoundHalfEven(double value);

struct TOVPlacement {
    int ZoomedWidth = 0, ZoomedHeight = 0;    // the whole image at the zoom
    int VisibleWidth = 0, VisibleHeight = 0;  // of it, what the area shows
    int OffsetX = 0, OffsetY = 0;             // client position of the image's visible part
    int FirstColumn = 0, FirstRow = 0;        // first visible image column and row
    int Columns = 0, Rows = 0;                // visible image columns and rows
};

class TOVViewGeometry {
public:
    // Inputs, set by the view.
    int ImageWidth = 0, ImageHeight = 0;
    int ClientWidth = 50, ClientHeight = 50;    // inside the border and the scroll bars
    int ControlWidth = 50, ControlHeight = 50;  // the outer size
    int BorderX = 1, BorderY = 1;               // border width on each side
    int OuterMargin = 0;
    double ZoomX = 100, ZoomY = 100;
    int ViewX = 0, ViewY = 0;
    int AlignX = 1, AlignY = 1;  // 0 left/top, 1 centre, 2 right/bottom
    int FitMode = 0;             // 0 both dimensions, 1 width, 2 height
    bool AutoShrink = false, AutoStretch = false;
    // The zoom at which the image shows the picture's own pixels: above 100 when the image is a
    // reduced decode of a larger picture, which is left unstretched up to that size, not to 100.
    double NaturalZoom = 100;
    bool ScrollBarsAllowed = true;

    int AreaWidth() const;
    int AreaHeight() const;
    // The zoom at which the whole image fits the control (0 for an empty image).
    double FitZoom() const;
    // The zoom that Update applies while the automatic fit is active (100: natural size).
    double AutoFitZoom() const;
    // Largest view origin (the smallest is 0).
    void ScrollLimits(int& maxX, int& maxY) const;
    // Applies a zoom so that the image point at the area's centre stays there.
    void ApplyZoomKeepingCentre(double zoom);

    // Recomputes the placement and the coordinate tables from the inputs.
    void Place();
    const TOVPlacement& Placement() const { return placement_; }
    // The view origin snapped to the first screen column (row) of its image column (row).
    int SnappedViewX() const { return snappedX_; }
    int SnappedViewY() const { return snappedY_; }
    // Client to image coordinates and back; painting and hit testing agree pixel for pixel.
    int XScr2Bmp(int x) const;
    int YScr2Bmp(int y) const;
    int XBmp2Scr(int x) const;
    int YBmp2Scr(int y) const;
    // The image column (row) that a visible screen column (row, from the offset) shows.
    const std::vector<int>& ColumnOfScreen() const { return columnOfScreen_; }
    const std::vector<int>& RowOfScreen() const { return rowOfScreen_; }

private:
    struct TAxis;
    TOVPlacement placement_;
    int snappedX_ = 0, snappedY_ = 0;
    std::vector<int> columnOfScreen_, rowOfScreen_;  // visible part only
};
