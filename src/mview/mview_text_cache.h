#pragma once
// TOVMTextCache: the texts of the thumbnail view's cells on screen, by entry id: where each line
// was drawn (the in-place editor opens there) and its shortened form as drawn at its width and
// colour, so that repainting a cell does not shape its texts again. GUI thread.
#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "mview/mview_texts.h"

class TOVMTextCache {
    struct TEntryTexts {
        std::array<QRect, 3> Rects;  // client coordinates
        std::array<std::string, 3> Source;
        std::array<int, 3> Width{-1, -1, -1};
        std::array<QRgb, 3> Colour{};
        std::array<QImage, 3> Shown;  // the shortened text drawn once, then copied
    };
    using TMap = std::unordered_map<uint64_t, TEntryTexts>;

public:
    // The cell whose texts are drawn next (where they were drawn before is forgotten), and its end.
    void BeginCell(uint64_t id);
    void EndCell() { current_ = nullptr; }
    // The text of a line of the cell being drawn, as made by make() (a QImage): made again only
    // when the text, width or colour changed since. Outside a cell it is made every time.
    template <typename Make>
    const QImage& Shown(TOVMTextPos position, const std::string& text, int width, QRgb colour, Make&& make) {
        if (!current_) return scratch_ = make();
        TEntryTexts& t = *current_;
        if (t.Width[position] != width || t.Colour[position] != colour || t.Source[position] != text) {
            t.Shown[position] = make();
            t.Source[position] = text;
            t.Width[position] = width;
            t.Colour[position] = colour;
        }
        return t.Shown[position];
    }
    // Where the cell being drawn shows a line.
    void Placed(TOVMTextPos position, const QRect& where) {
        if (current_) current_->Rects[position] = where;
    }
    // Where an entry's line was drawn last; empty when it was not.
    QRect Rect(uint64_t id, TOVMTextPos position) const;
    void Forget(uint64_t id) { texts_.erase(id); }
    void Clear() { texts_.clear(); }

    // Read as a map by entry id, so that cells which left the screen can be dropped.
    size_t size() const { return texts_.size(); }
    TMap::const_iterator begin() const { return texts_.begin(); }
    TMap::const_iterator end() const { return texts_.end(); }
    TMap::const_iterator erase(TMap::const_iterator at) { return texts_.erase(at); }

private:
    TMap texts_;
    TEntryTexts* current_ = nullptr;  // the cell being drawn
    QImage scratch_;
};
