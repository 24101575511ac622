/*
 * Paints one spread on black and keeps its vertical scroll. Show stores the pages and options, and
 * Layout places them using FittedSize. The scroll offset is clamped to ScrollRange after each
 * Show, ScrollBy and resize. Keys and left clicks are only passed on to the host's OnKey and
 * OnClick.
 */
#include "app/reader_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

TOVReaderView::TOVReaderView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Allowed because paintEvent fills the whole rect with black before drawing anything, so no
    // background needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TOVReaderView::Show(const QImage& first, const QImage& second, bool twoPages, bool rightToLeft, TOVReadingFit fit,
                         bool newSpread) {
    first_ = first, second_ = second;
    twoShown_ = twoPages;
    rightToLeft_ = rightToLeft;
    fit_ = fit;
    if (newSpread) scrollY_ = 0;
    // Clamped after the reset too, because the same spread may now be shorter, for instance after
    // a change of fit with newSpread false.
    scrollY_ = std::clamp(scrollY_, 0, ScrollRange());
    update();
}

void TOVReaderView::Layout(QRect& left, QRect& right) const {
    const bool two = twoShown_;
    // With two pages each gets half the width, so a width fit fills its own half rather than the
    // screen.
    const QSize area(two ? width() / 2 : width(), height());
    const QImage& l = LeftPage();
    const QImage& r = RightPage();
    const QSize ls = FittedSize(l.size(), area, fit_), rs = two ? FittedSize(r.size(), area, fit_) : QSize();
    // Pages shorter than the area are centred vertically; taller ones start at the top and are
    // reached by scrolling.
    const auto top = [&](const QSize& s) { return s.height() < height() ? (height() - s.height()) / 2 : 0; };
    // Two pages meet in the middle; one page is centred.
    const int x = two ? width() / 2 - ls.width() : (width() - ls.width()) / 2;
    left = l.isNull() ? QRect() : QRect(QPoint(x, top(ls)), ls);
    right = !two || r.isNull() ? QRect() : QRect(QPoint(width() / 2, top(rs)), rs);
}

int TOVReaderView::ScrollRange() const {
    QRect left, right;
    Layout(left, right);
    // The lowest page bottom plus one, minus the height. For example, a page fitted to 600x1200 in
    // an 800-high area gives 400. An absent page adds nothing, since a null rect's bottom is -1.
    return std::max(0, std::max(left.bottom(), right.bottom()) + 1 - height());
}

bool TOVReaderView::ScrollBy(int dy) {
    const int before = scrollY_;
    scrollY_ = std::clamp(scrollY_ + dy, 0, ScrollRange());
    if (scrollY_ != before) update();
    return scrollY_ != before;
}

void TOVReaderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRect left, right;
    Layout(left, right);
    if (!left.isNull()) painter.drawImage(left.translated(0, -scrollY_), LeftPage());
    if (!right.isNull()) painter.drawImage(right.translated(0, -scrollY_), RightPage());
}

void TOVReaderView::keyPressEvent(QKeyEvent* event) {
    // Keys the host does not take go on to QWidget's default handling.
    if (OnKey && OnKey(event->key(), event->modifiers())) return;
    QWidget::keyPressEvent(event);
}

void TOVReaderView::mousePressEvent(QMouseEvent* event) {
    // A click exactly on the middle counts as the right half.
    if (event->button() == Qt::LeftButton && OnClick) OnClick(event->position().x() >= width() / 2.0);
}

void TOVReaderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scrollY_ = std::clamp(scrollY_, 0, ScrollRange());
}
