#pragma once
// "Show File Info...": what the grid knows of an entry (its archive index, name, dates, size and
// the picture's own dimension), shown at once; a picture not read yet is asked of the thumbnail
// workers and the box takes its size when it comes. GUI thread.
#include <functional>
#include <string>

class QString;
class QWidget;
class TOvantaMView;

class TOVFileInfoCommand {
public:
    // The dimension line's text while the picture is being read.
    static constexpr const char* kDimensionBeingRead = "being read...";

    TOVFileInfoCommand(QWidget& owner, TOvantaMView& view) : owner_(owner), view_(view) {}
    // The box's text for an entry (empty: nothing to tell).
    std::string Text(int index) const;
    void Show(int index);
    // An entry's picture was read (or could not be): the box waiting for it takes its size.
    void PictureSettled(int index);

private:
    QWidget& owner_;
    TOvantaMView& view_;
    // The box waiting for an entry's picture: its entry and how to change its text.
    std::string awaitedName_;
    std::function<void(const QString&)> change_;
};
