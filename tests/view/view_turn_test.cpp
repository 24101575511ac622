// The view's turns composed: every pair of orientations done one after the other gives the
// picture that their composition gives in one step.
#include "view/view_turn.h"

#include <gtest/gtest.h>

#include "codecs/exif_orientation.h"
#include "image/ov_bitmap.h"

namespace {

// A 3 x 2 picture whose six pixels all differ.
void Number(TOVBitmap& bitmap) {
    bitmap.Allocate(3, 2, ov24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) bitmap.ScanLine(y)[3 * x] = uint8_t(10 * y + x), bitmap.ScanLine(y)[3 * x + 1] = 0,
                                    bitmap.ScanLine(y)[3 * x + 2] = 0;
}

std::vector<int> Pixels(TOVBitmap& bitmap) {
    std::vector<int> pixels{bitmap.Width(), bitmap.Height()};
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) pixels.push_back(bitmap.ScanLine(y)[3 * x]);
    return pixels;
}

}  // namespace

TEST(ViewTurn, EveryCompositionMatchesItsTwoStepsDoneInTurn) {
    for (int first = 1; first <= 8; ++first)
        for (int then = 1; then <= 8; ++then) {
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(then));
            TOVBitmap twoSteps, oneStep;
            Number(twoSteps), Number(oneStep);
            ASSERT_TRUE(ApplyExifOrientation(twoSteps, first));
            ASSERT_TRUE(ApplyExifOrientation(twoSteps, then));
            ASSERT_TRUE(ApplyExifOrientation(oneStep, ComposeOrientations(first, then)));
            EXPECT_EQ(Pixels(twoSteps), Pixels(oneStep));
        }
    // The keys' turns: four quarters, or a quarter and back, leave the picture as it was.
    const int right = int(TOVViewTurn::RotateRight), left = int(TOVViewTurn::RotateLeft);
    EXPECT_EQ(ComposeOrientations(ComposeOrientations(ComposeOrientations(right, right), right), right), 1);
    EXPECT_EQ(ComposeOrientations(right, left), 1);
    EXPECT_EQ(ComposeOrientations(right, right), 3);
}
