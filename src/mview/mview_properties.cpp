// The thumbnail view's properties: the cell's size, zoom, gaps and borders, the style and its
// presets, the texts and fonts, the filter and the stores' sizes.
#include "mview/ovanta_mview.h"

#include <QDate>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "archive/archive_path.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "image/format_detection.h"
#include "mview/icon_images.h"
#include "mview/mview_input.h"
#include "platform/exceptions.h"
#include "platform/gui_thread.h"
#include "thumbnails/thumbnail_maker.h"

// --- properties ---

void TOVCustomMView::SetGeometryValue(int& field, int value) {
    // An equal value returns at once, so UpdateEx(true, false) runs only on a real change.
    if (field == value) return;
    field = value;
    UpdateEx(true, false);
}

// Unlike plain geometry values, a gap change also makes the painter forget its icons before the
// update.
void TOVCustomMView::SetGap(int& field, int value) {
    if (field == value) return;
    field = value;
    painter_.ForgetIcons();
    UpdateEx(true, false);
}

void TOVCustomMView::SetThumbWidth(int value) { SetGeometryValue(geometry_.Params().ThumbWidth, value); }
void TOVCustomMView::SetThumbHeight(int value) { SetGeometryValue(geometry_.Params().ThumbHeight, value); }

void TOVCustomMView::SetZoom(double value) {
    // Zero is ignored. A negative value is a wanted cell height in pixels, turned into a
    // percentage of the base height.
    if (value == 0) return;
    if (value < 0) {
        // Example: ThumbHeight 0 and ThumbWidth 120 give base 90, so -24 becomes 24 / 90 * 100,
        // about 26.7. With ThumbHeight 120, -24 becomes 20.
        const int base = geometry_.Params().ThumbHeight > 0 ? geometry_.Params().ThumbHeight : std::max(50, geometry_.Params().ThumbWidth) * 3 / 4;
        value = -value / base * 100.0;
    }
    const double old = geometry_.Params().Zoom;
    geometry_.Params().Zoom = value;
    // The origin is scaled by the ratio of new to old zoom. Going from 100 to 200 passes 2.0.
    geometry_.ScaleOrigin(value / old);
    UpdateEx(true, false);
}

void TOVCustomMView::SetTextMargin(int value) {
    // Negative margins are clamped first, so setting -5 when the margin is 0 changes nothing.
    value = std::max(0, value);
    if (geometry_.Params().TextMargin == value) return;
    geometry_.Params().TextMargin = value;
    // The margin is part of each text line's height, so the heights are recomputed before the
    // update.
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
    // No equality check is made. ovdtNone switches the line off, and RecomputeTextLines then gives
    // it height 0.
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
    // Text rectangles laid out with the old font are dropped before the line heights are measured
    // again.
    textRects_.Clear();
    RecomputeTextLines();
    UpdateEx(true, false);
}

void TOVCustomMView::RecomputeTextLines() {
    const double d = GlobalSettings().ScaleFactor();
    auto height = [&](TOVMTextPos position) {
        if (!textLineOn_[position]) return 0;
        // Height is the font height times the scale factor, plus 2, plus TextMargin, rounded.
        // Example: font height 16, scale 1.5 and margin 4 give 24 + 2 + 4 = 30.
        return int(std::nearbyint(QFontMetrics(fonts_[position]).height() * d + 2 + geometry_.Params().TextMargin));
    };
    geometry_.Params().TopLine = height(ovmtpTop);
    geometry_.Params().BottomLine = height(ovmtpBottom);
    geometry_.Params().InfoLine = height(ovmtpInfo);
}

int TOVCustomMView::TextLineHeight(TOVMTextPos position) const {
    // Any position other than top or bottom reads InfoLine.
    return position == ovmtpTop ? geometry_.Params().TopLine : position == ovmtpBottom ? geometry_.Params().BottomLine : geometry_.Params().InfoLine;
}

void TOVCustomMView::SetStyle(TOVMStyle value) {
    if (geometry_.Params().Style == value) return;
    // TTell's destructor fires OnStyleChanged on every exit past the equality check: the plain
    // branch, each preset, and styles outside the switch. An unchanged style returns before tell
    // exists, so it fires nothing.
    struct TTell {
        TOVCustomMView& view;
        ~TTell() {
            if (view.OnStyleChanged) view.OnStyleChanged(view);
        }
    } tell{*this};
    // Without AutoAdjustStyle only the style field changes. Text lines, zoom, gaps and borders
    // keep their values.
    if (!AutoAdjustStyle) {
        geometry_.Params().Style = value;
        UpdateEx(true, false);
        return;
    }
    // The arguments are top, info and bottom texts, zoom, then the gaps, borders, bold-top and
    // grid-width switches. A zoom of -24 asks SetZoom for 24-pixel cells. Every preset here passes
    // false for bold, so the top font's bold is cleared.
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
    // The paired LockUpdate and UnlockUpdate bracket every change below, including the UpdateEx
    // that SetZoom calls.
    LockUpdate();
    ResetDisplayCaches();
    geometry_.Params().Style = style;
    // Zero selects the style's own default zoom, because SetZoom would ignore it.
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
    // Filenames is always compact. FlatAndWide is compact only with cells under 30 pixels and only
    // the bottom line shown. Columns is neither compact nor roomy.
    const bool compact = style == ovmsFilenames ||
                         (style == ovmsFlatAndWide && cellHeight < 30 && top == ovdtNone && info == ovdtNone && bottom != ovdtNone);
    const bool roomy = !compact && style != ovmsColumns;
    // Bold is set only for FlatAndWide with info and bottom lines shown and bold asked for;
    // otherwise it is cleared.
    fonts_[ovmtpTop].setBold(boldTopText && style == ovmsFlatAndWide && info != ovdtNone && bottom != ovdtNone);
    if (setBorders) {
        // A roomy style gets width 1 back only when the border was 0, so a larger width set
        // earlier is kept.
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
        // The gap is 2 for compact and column styles, 4 for FlatAndWide and 6 otherwise.
        const int gap = !roomy ? 2 : style == ovmsFlatAndWide ? 4 : 6;
        geometry_.Params().UpperGap = geometry_.Params().BottomGap = geometry_.Params().LeftGap = gap;
        geometry_.Params().RightGap = -1;
        if (roomy) {
            // Roomy styles fill zero borders with 8 and cap the margin at 4. The others zero the
            // borders and raise the margin to at least 6.
            if (geometry_.Params().VertBorder == 0) geometry_.Params().VertBorder = 8;
            if (geometry_.Params().HorizBorder == 0) geometry_.Params().HorizBorder = 8;
            geometry_.Params().TextMargin = std::min(geometry_.Params().TextMargin, 4);
        } else {
            geometry_.Params().VertBorder = geometry_.Params().HorizBorder = 0;
            geometry_.Params().TextMargin = std::max(geometry_.Params().TextMargin, 6);
        }
        geometry_.Params().TextAreaOverride = -1;
        painter_.ForgetIcons();
    }
    if (setGridWidth) geometry_.Params().GridWidth = style == ovmsFlatAndWide ? 1 : -1;
    // A count kept at another style's zoom does not fit this one's cells.
    geometry_.ResetColumns();
    // This list runs top, bottom, info, unlike the parameters, which run top, info, bottom.
    // textLineOn_ below uses the same order.
    defaultText_ = {top, bottom, info};
    textLineOn_ = {top != ovdtNone, bottom != ovdtNone, info != ovdtNone};
    // This runs last so the heights see the final text lines and TextMargin.
    RecomputeTextLines();
    UnlockUpdate();
}

void TOVCustomMView::SetFilter(const std::string& value) {
    model_.SetFilter(value);
    Update();
}

void TOVCustomMView::SetFilterField(TOVOvantaMViewSortBy value) {
    model_.SetFilterField(value);
    Update();
}

void TOVCustomMView::SetImageCacheSize(int value) {
    // Values under 1 become 1, and the list and the copies cache always get the same capacity.
    imageCacheSize_ = std::max(1, value);
    model_.List().SetCapacity(imageCacheSize_);
    copies_.Cache().SetCapacity(imageCacheSize_);
}

void TOVCustomMView::ResetDisplayCaches() {
    // This must run on the GUI thread. It marks loads dirty and empties text rects, the copies of
    // the current records and the painter's icons.
    AssertGuiThread();
    loads_.MarkDirty();
    textRects_.Clear();  // fonts or sizes changed: texts are laid out again
    copies_.Clear(model_.List().Records());
    painter_.ForgetIcons();
}
