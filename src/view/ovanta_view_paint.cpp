// The picture view's painting: the visible part of the picture scaled into the back buffer, the
// stand-in, the buttons and the interaction hint.
#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/resample.h"
#include "view/display_levels.h"
#include "view/ovanta_view.h"
#include "view/picture_image.h"

// --- painting ---

void TOvantaView::resizeEvent(QResizeEvent* event) {
    TOVView::resizeEvent(event);
    Update();
}

void TOvantaView::paintEvent(QPaintEvent* event) {
    if (PaintLocked()) return;
    Paint();
    QPainter painter(viewport());
    const QRect exposed = event->rect() & backBuffer_.rect();
    painter.drawImage(exposed, backBuffer_, exposed);
    // Buttons and hint go on top, never into the back buffer: hovering recomposes nothing.
    if (buttons_) buttons_->PaintOverlay(painter);
    if (EnableInteractionHints && !hint_.text.empty()) PaintHint(painter);
}

TOVButtonInteraction& TOvantaView::ButtonInteraction() {
    if (!buttons_) {
        buttons_ = std::make_unique<TOVButtonInteraction>(*this);
        viewport()->setMouseTracking(true);
    }
    return *buttons_;
}

void TOvantaView::SetShowButtons(TOVVButtons value) {
    if (value == ShowButtons()) return;
    ButtonInteraction().Buttons = value;
    HideInteractionHint();
    Update();
}

void TOvantaView::ShowInteractionHint(int operation, const std::string& text, int x, int y, const std::string& templ,
                                      bool centred) {
    std::string shown = text, pattern = templ;
    if (OnInteractionHint) {
        OnInteractionHint(*this, operation, shown, x, y);
        if (shown != text && !pattern.empty() && shown.size() > pattern.size()) pattern = shown;
    }
    hint_ = {shown, pattern, x, y, operation, centred};
}

void TOvantaView::HideInteractionHint() { hint_ = {}; }

void TOvantaView::PaintHint(QPainter& painter) const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (font.pointSizeF() > 0) font.setPixelSize(int(font.pointSizeF() * 96 / 72));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString text = QString::fromStdString(hint_.text);
    const int tw = metrics.horizontalAdvance(text);
    const int width = std::max(tw + 16, metrics.horizontalAdvance(QString::fromStdString(hint_.templ)) + 16);
    const int height = metrics.height() + 6;
    int x = hint_.x, y = hint_.y;
    if (hint_.centred) x -= width / 2 + 6;
    x = std::max(x, 0), y = std::max(y, 0);
    QColor fill(255, 255, 255, 128);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.setBrush(fill);
    painter.drawRect(x + 6, y + 6, width, height);
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawText(x + (width - tw) / 2 + 6, y + 9 + metrics.ascent(), text);
}

void TOvantaView::Paint() {
    const QSize size = viewport()->size();
    if (backBuffer_.size() != size) {
        backBuffer_ = QImage(size, QImage::Format_RGB32);
        if (!backBuffer_.isNull()) backBuffer_.fill(BackgroundColor());
        dirty_ = true;
    }
    if (!dirty_ || backBuffer_.isNull()) return;
    // While a loader writes the picture, what was painted last stays on screen, or its stand-in.
    if (LoadRunning()) {
        paintDeferred_ = true;
        if (ShowingStandIn()) DrawStandIn();
        return;
    }
    DrawLayers();
}

void TOvantaView::ShowStandIn(const QImage& image, QSize originalSize) {
    if (image.isNull() || !LoadRunning()) return;
    standIn_ = {image, originalSize, loadRequests_.load()};
    dirty_ = true;
    viewport()->update();
}

bool TOvantaView::ShowingStandIn() const { return !standIn_.image.isNull() && standIn_.request == loadRequests_.load(); }

// Fitted and centred as the picture will be, so that the picture replaces it without a jump.
void TOvantaView::DrawStandIn() {
    backBuffer_.fill(BackgroundColor());
    const QSize area = backBuffer_.size();
    // The stand-in's own shape (it may be turned upright already), at the picture's own size.
    const bool unknown = standIn_.original.isEmpty();
    const int side = unknown ? 0 : std::max(standIn_.original.width(), standIn_.original.height());
    QSize shown = unknown ? standIn_.image.size() : standIn_.image.size().scaled(side, side, Qt::KeepAspectRatio);
    if (unknown || (AutoShrink() && (shown.width() > area.width() || shown.height() > area.height())) ||
        (AutoStretch() && shown.width() < area.width() && shown.height() < area.height()))
        shown = shown.scaled(area, Qt::KeepAspectRatio);
    if (shown.isEmpty()) return;
    QPainter painter(&backBuffer_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown),
                      standIn_.image);
}

void TOvantaView::DrawLayers() {
    WaitLoading();
    NoteImageSize();
    SyncGeometryInputs();
    geometry_.Place();
    dirty_ = false;
    const TOVPlacement& p = geometry_.Placement();
    const bool covers = p.OffsetX <= 0 && p.OffsetY <= 0 && p.VisibleWidth >= backBuffer_.width() &&
                        p.VisibleHeight >= backBuffer_.height() && !bitmap_.HasAlphaChannel();
    if (!covers || bitmap_.IsEmpty()) backBuffer_.fill(BackgroundColor());
    if (bitmap_.IsEmpty()) return;
    TResampleFilter filter = zoomFilter_;
    if ((geometry_.ZoomX == 100 && geometry_.ZoomY == 100) || delayedFilterTicks_ > 0 || pressFilterOff_) filter = rfNone;
    DrawImagePart(p, filter);
}

namespace {

// The part of a picture (or of its reduced copy at level) that the placement shows.
struct TSourcePart {
    const TOVBitmap* colour = nullptr;
    const TOVBitmap* alpha = nullptr;
    int level = 0, x0 = 0, y0 = 0, columns = 0, rows = 0;
    // Where the part begins in colour and alpha: (x0, y0), or 0 in a copy of the part alone.
    int partX = 0, partY = 0;
};

// The part scaled to the screen; the visible rectangle begins at (x, y) in it.
struct TScaledPart {
    TOVBitmap colour, alpha;
    int x = 0, y = 0;
};

// Each screen pixel shows the picture pixel that the coordinate tables give.
bool ScaleNearest(const TSourcePart& part, const std::vector<int>& columnOf, const std::vector<int>& rowOf, int width,
                  int height, TScaledPart& scaled) {
    scaled.colour.SetLocation(ovMemory);
    if (!scaled.colour.Allocate(width, height, ov24RGB)) return false;
    if (part.alpha) scaled.alpha.Allocate(width, height, ov8g);
    std::vector<int> sourceColumn(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        sourceColumn[size_t(x)] = std::clamp((columnOf[size_t(x)] >> part.level) - part.x0, 0, part.columns - 1) + part.partX;
    for (int y = 0; y < height; ++y) {
        const int row = std::clamp((rowOf[size_t(y)] >> part.level) - part.y0, 0, part.rows - 1) + part.partY;
        const uint8_t* src = part.colour->ScanLine(row);
        uint8_t* dst = scaled.colour.ScanLine(y);
        for (int x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 3 * sourceColumn[size_t(x)], 3);
        if (part.alpha) {
            const uint8_t* a = part.alpha->ScanLine(row);
            uint8_t* da = scaled.alpha.ScanLine(y);
            for (int x = 0; x < width; ++x) da[x] = a[sourceColumn[size_t(x)]];
        }
    }
    return true;
}

// The part read from a reduced copy starts up to a level pixel before the visible part: it is
// scaled as a whole at the screen's scale and only the visible rectangle is made.
bool ScaleFiltered(const TSourcePart& part, const TOVPlacement& p, int width, int height, TResampleFilter filter,
                   TScaledPart& scaled) {
    const double unit = double(1 << part.level);
    const double scaleX = width / (p.Columns / unit), scaleY = height / (p.Rows / unit);
    const int wholeWidth = std::max(width, int(std::lround(part.columns * scaleX)));
    const int wholeHeight = std::max(height, int(std::lround(part.rows * scaleY)));
    scaled.x = std::clamp(int(std::lround((p.FirstColumn / unit - part.x0) * scaleX)), 0, wholeWidth - width);
    scaled.y = std::clamp(int(std::lround((p.FirstRow / unit - part.y0) * scaleY)), 0, wholeHeight - height);
    TResampleOptions options;
    options.DestRect = TOVRect{scaled.x, scaled.y, scaled.x + width, scaled.y + height};
    scaled.colour.SetLocation(ovMemory);
    if (!scaled.colour.Allocate(wholeWidth, wholeHeight, ov24RGB)) return false;
    Resample(*part.colour, scaled.colour, filter, options);
    if (part.alpha) {
        scaled.alpha.SetLocation(ovMemory);
        if (scaled.alpha.Allocate(wholeWidth, wholeHeight, ov8g)) Resample(*part.alpha, scaled.alpha, filter, options);
    }
    return true;
}

// The visible rectangle into the back buffer, blended over the background where there is alpha.
void Compose(const TScaledPart& scaled, bool blend, const QColor& background, int width, int height, QImage& target,
             int offsetX, int offsetY) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = scaled.colour.ScanLine(scaled.y + y) + 3 * scaled.x;
        const uint8_t* alpha = blend ? scaled.alpha.ScanLine(scaled.y + y) + scaled.x : nullptr;
        QRgb* line = reinterpret_cast<QRgb*>(target.scanLine(offsetY + y)) + offsetX;
        for (int x = 0; x < width; ++x) {
            int b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
            if (alpha) {
                const int a = alpha[x];
                r = (r * a + background.red() * (255 - a)) / 255;
                g = (g * a + background.green() * (255 - a)) / 255;
                b = (b * a + background.blue() * (255 - a)) / 255;
            }
            line[x] = qRgb(r, g, b);
        }
    }
}

}  // namespace

// Only the visible part of the picture is ever scaled: the work follows the window. A large
// picture shown small is read from its reduced copy nearest the size shown.
void TOvantaView::DrawImagePart(const TOVPlacement& p, TResampleFilter filter) {
    const int width = std::min(p.VisibleWidth, backBuffer_.width() - p.OffsetX);
    const int height = std::min(p.VisibleHeight, backBuffer_.height() - p.OffsetY);
    if (width <= 0 || height <= 0 || p.Columns <= 0 || p.Rows <= 0) return;

    const bool levelsFit = levels_ && levels_->SourceWidth() == bitmap_.Width() && levels_->SourceHeight() == bitmap_.Height();
    TSourcePart part;
    part.level = levelsFit ? levels_->LevelFor(geometry_.ZoomX, geometry_.ZoomY) : 0;
    const int level = part.level;
    const TOVBitmap& colour = level > 0 ? levels_->Colour(level) : bitmap_;
    const TOVBitmap* alphaSource = level > 0 ? levels_->Alpha(level) : bitmap_.HasAlphaChannel() ? bitmap_.AlphaChannel() : nullptr;
    // The visible part at that level.
    part.x0 = std::min(p.FirstColumn >> level, colour.Width() - 1);
    part.y0 = std::min(p.FirstRow >> level, colour.Height() - 1);
    part.columns = std::clamp(((p.FirstColumn + p.Columns + (1 << level) - 1) >> level) - part.x0, 1, colour.Width() - part.x0);
    part.rows = std::clamp(((p.FirstRow + p.Rows + (1 << level) - 1) >> level) - part.y0, 1, colour.Height() - part.y0);

    // The part in ov24RGB (the picture itself when it is that already and wholly visible).
    const bool whole = part.x0 == 0 && part.y0 == 0 && part.columns == colour.Width() && part.rows == colour.Height();
    TOVBitmap crop, cropAlpha;
    part.colour = &colour;
    part.alpha = alphaSource;
    part.partX = part.x0, part.partY = part.y0;
    if (colour.PixelFormat() != ov24RGB || (!whole && filter != rfNone)) {
        if (!CopyRectAsRgb(colour, part.x0, part.y0, part.columns, part.rows, crop, alphaSource ? &cropAlpha : nullptr)) return;
        part.colour = &crop;
        part.alpha = alphaSource ? &cropAlpha : nullptr;
        part.partX = part.partY = 0;
    }

    TScaledPart scaled;
    const bool made = filter == rfNone
                          ? ScaleNearest(part, geometry_.ColumnOfScreen(), geometry_.RowOfScreen(), width, height, scaled)
                          : ScaleFiltered(part, p, width, height, filter, scaled);
    if (!made) return;
    Compose(scaled, part.alpha && !scaled.alpha.IsEmpty(), BackgroundColor(), width, height, backBuffer_, p.OffsetX, p.OffsetY);
}
