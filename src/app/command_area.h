#pragma once
// TCommandArea: the command area's two arrangements in one grid. Wide, the buttons stand at the
// right of the boxes; narrower than that needs, they move to rows of their own below, so that
// no command ever covers another. GUI thread.
#include <QObject>
#include <functional>
#include <vector>

class QGridLayout;
class QWidget;

struct TCommandCell {
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
    Qt::Alignment alignment = {};
};

struct TCommandPlacement {
    QWidget* widget = nullptr;
    TCommandCell wide;
    TCommandCell narrow;
};

class TCommandArea : public QObject {
public:
    // Takes the panel's grid from now on; columns sets the columns' stretch and least widths for
    // an arrangement (true: narrow).
    TCommandArea(QWidget* panel, QGridLayout* grid, std::vector<TCommandPlacement> placements,
                 std::function<void(QGridLayout&, bool)> columns);

    bool Narrow() const { return narrow_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Arrange(bool narrow);

    QWidget* panel_;
    QGridLayout* grid_;
    std::vector<TCommandPlacement> placements_;
    std::function<void(QGridLayout&, bool)> columns_;
    bool narrow_ = false;
    int wideWidth_ = 0;  // the least width the wide arrangement needs
};
