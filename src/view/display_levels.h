#pragma once
// Reduced copies of a large picture for painting it fitted or zoomed out: each level half the
// size of the one before (2 x 2 pixels averaged), so that a paint reads a copy near the size it
// shows instead of every pixel of the picture. Made on the thread that loaded the picture, then
// only read (shared with the GUI thread through a shared_ptr to const).
#include <functional>
#include <memory>
#include <vector>

#include "image/ov_bitmap.h"

class TOVDisplayLevels {
public:
    // Pictures up to this many pixels are painted from themselves.
    static constexpr int64_t kMinimumPixels = int64_t(2) << 20;

    // The levels of a picture larger than kMinimumPixels (null for a smaller one, or when
    // stopped() answered true or memory ran out: painting then reads the picture itself).
    static std::shared_ptr<const TOVDisplayLevels> Build(const TOVBitmap& picture,
                                                          const std::function<bool()>& stopped = {});

    // Levels 1..Count(): level n is the picture reduced 2^n times (ov24RGB).
    int Count() const { return int(levels_.size()); }
    const TOVBitmap& Colour(int level) const { return levels_[size_t(level - 1)]->Colour; }
    // Its alpha (ov8g), or null when the picture has none.
    const TOVBitmap* Alpha(int level) const { return levels_[size_t(level - 1)]->Alpha.get(); }
    // The most reduced level that is still at least as large as the picture at this zoom
    // (percent); 0 for the picture itself.
    int LevelFor(double zoomX, double zoomY) const;
    // What the levels were made from, to know them stale.
    int SourceWidth() const { return sourceWidth_; }
    int SourceHeight() const { return sourceHeight_; }

private:
    struct TLevel {
        TOVBitmap Colour;
        std::unique_ptr<TOVBitmap> Alpha;
    };
    std::vector<std::unique_ptr<TLevel>> levels_;
    int sourceWidth_ = 0, sourceHeight_ = 0;
};

// The rectangle (x, y, width, height) of a picture of any pixel format as ov24RGB in out, and its
// alpha (ov8g) in outAlpha when given and the picture has one. False when memory runs out.
bool CopyRectAsRgb(const TOVBitmap& picture, int x, int y, int width, int height, TOVBitmap& out,
                   TOVBitmap* outAlpha = nullptr);
