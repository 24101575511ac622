#include "view/view_turn.h"

namespace {

// Each orientation as the matrix that takes a stored pixel's offset from the centre (x right,
// y down) to its shown offset.
struct TMatrix {
    int a, b, c, d;  // x' = a x + b y, y' = c x + d y
    bool operator==(const TMatrix&) const = default;
};

constexpr TMatrix kMatrices[9] = {
    {1, 0, 0, 1},    // (unused)
    {1, 0, 0, 1},    // 1 upright
    {-1, 0, 0, 1},   // 2 mirrored left to right
    {-1, 0, 0, -1},  // 3 half a turn
    {1, 0, 0, -1},   // 4 mirrored top to bottom
    {0, 1, 1, 0},    // 5 transposed
    {0, -1, 1, 0},   // 6 a quarter clockwise
    {0, -1, -1, 0},  // 7 transverse
    {0, 1, -1, 0},   // 8 a quarter anticlockwise
};

TMatrix Of(int orientation) { return kMatrices[orientation >= 1 && orientation <= 8 ? orientation : 1]; }

}  // namespace

int ComposeOrientations(int first, int then) {
    const TMatrix f = Of(first), t = Of(then);
    const TMatrix both{t.a * f.a + t.b * f.c, t.a * f.b + t.b * f.d, t.c * f.a + t.d * f.c, t.c * f.b + t.d * f.d};
    for (int orientation = 1; orientation <= 8; ++orientation)
        if (kMatrices[orientation] == both) return orientation;
    return 1;
}
