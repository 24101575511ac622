#pragma once
// The reading mode's page area: the pages of one spread side by side on black, fitted as asked
// (the whole page, its width, its height, or as it is), the first page on the right when reading
// right to left; a page taller than the area scrolls. It paints and reports; what keys and clicks
// mean is its host's (TOVReader). GUI thread.
#include <QImage>
#include <QWidget>
#include <functional>

#include "app/reading_spreads.h"

class TOVReaderView : public QWidget {
    Q_OBJECT
public:
    explicit TOVReaderView(QWidget* parent = nullptr);

    // The spread's pages in reading order, two or one (a null page is still loading); the scroll
    // goes back to the top when the spread changes.
    void Show(const QImage& first, const QImage& second, bool twoPages, bool rightToLeft, TOVReadingFit fit, bool newSpread);
    // Scrolls by dy pixels within the spread; false when it could not move that way.
    bool ScrollBy(int dy);
    int ScrollY() const { return scrollY_; }
    // How far the spread's content reaches below the area (0 when it fits).
    int ScrollRange() const;

    // A key, and a click on the left or right half.
    std::function<bool(int key, Qt::KeyboardModifiers modifiers)> OnKey;
    std::function<void(bool rightHalf)> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where each shown page is drawn (left, right), in widget coordinates before the scroll.
    void Layout(QRect& left, QRect& right) const;
    // Right to left, the first page of two is the right one.
    const QImage& LeftPage() const { return rightToLeft_ && twoShown_ ? second_ : first_; }
    const QImage& RightPage() const { return rightToLeft_ && twoShown_ ? first_ : second_; }

    QImage first_, second_;
    bool rightToLeft_ = false;
    bool twoShown_ = false;  // the spread has two pages (one may still be loading)
    TOVReadingFit fit_ = ovrfPage;
    int scrollY_ = 0;
};
