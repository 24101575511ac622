// The picture view playing animations: frames in order with their delays (the fast ones slowed),
// as often as the file says, stopped by another picture or by hiding, and from inside an archive.
#include "ovanta_view_fixture.h"

#include <gtest/gtest.h>

#include <array>

#include "../codecs/gif_test_files.h"
#include "support/test_support.h"

namespace {

const std::vector<TGifColour> kAnimationColours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// Three 4 x 4 frames, red, green and blue, with their delays in hundredths of a second.
TBytes ThreeFrames(int loops, std::array<int, 3> delays) {
    TGifWriter gif(4, 4, kAnimationColours);
    if (loops >= 0) gif.Loop(loops);
    for (int i = 0; i < 3; ++i) gif.Control(1, -1, delays[size_t(i)]).Indices(0, 0, 4, 4, TBytes(16, uint8_t(i + 1)));
    return gif.Finish();
}

// The colour of the picture on screen as "R", "G" or "B" (of the view's picture itself).
std::string Shown(TOvantaView& view) {
    const uint8_t* p = view.GetOVBitmap()->ScanLine(0);
    return p[2] == 255 ? "R" : p[1] == 255 ? "G" : p[0] == 255 ? "B" : "?";
}

}  // namespace

class OvantaViewAnimation : public OvantaView {
protected:
    void SetUp() override {
        OvantaView::SetUp();
        view->Animation().Timer().SetManual(true);  // the test takes the timer's steps
    }
    // The timer's step, and the frame it brings once the player's worker has it ready.
    void Step(int frame) {
        ASSERT_TRUE(view->Animation().Timer().Active());
        view->Animation().Timer().Fire();
        Until([&] { return view->Animation().Frame() == frame; });
        ASSERT_EQ(view->Animation().Frame(), frame);
    }
};

TEST_F(OvantaViewAnimation, FramesPlayInOrderWithTheirDelaysAndTheFastOnesSlowed) {
    testsupport::WriteBytes(dir / "anim.gif", ThreeFrames(0, {50, 1, 25}));
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "anim.gif"));
    Until([&] { return view->Animation().Playing(); });
    ASSERT_TRUE(view->Animation().Playing());
    EXPECT_EQ(view->Animation().FrameCount(), 3);
    EXPECT_EQ(Shown(*view), "R");
    EXPECT_EQ(view->Animation().Timer().Interval(), 500);  // frame 0 stays its 50 hundredths
    Step(1);
    EXPECT_EQ(Shown(*view), "G");
    EXPECT_EQ(view->Animation().Timer().Interval(), 100);  // 10 ms is under 20: 100 ms, as browsers do
    Step(2);
    EXPECT_EQ(Shown(*view), "B");
    EXPECT_EQ(view->Animation().Timer().Interval(), 250);
    Step(0);  // for ever: from the start again
    EXPECT_EQ(Shown(*view), "R");
    EXPECT_EQ(view->Animation().LoopsPlayed(), 1);
    EXPECT_TRUE(view->Animation().Playing());
    // The frames keep the fit of the picture: a frame is no new picture.
    view->SetZoom(250);
    Step(1);
    EXPECT_EQ(view->Zoom(), 250);
}

TEST_F(OvantaViewAnimation, ItPlaysAsOftenAsTheFileSaysAndKeepsTheLastFrame) {
    struct Case {
        const char* what;
        int loops;  // -1: no extension
        int steps;  // timer steps until it ends
    } cases[] = {{"no extension: once", -1, 2}, {"once", 1, 2}, {"twice", 2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteBytes(dir / "anim.gif", ThreeFrames(c.loops, {10, 10, 10}));
        ASSERT_TRUE(view->IO().LoadFromFile(dir / "anim.gif"));
        Until([&] { return view->Animation().Playing(); });
        for (int i = 1; i <= c.steps; ++i) Step(i % 3);
        EXPECT_TRUE(view->Animation().Ended());
        EXPECT_FALSE(view->Animation().Timer().Active());
        EXPECT_EQ(Shown(*view), "B");
        EXPECT_EQ(view->Animation().LoopsPlayed(), c.loops <= 0 ? 1 : c.loops);
    }
}

TEST_F(OvantaViewAnimation, AnotherPictureOrHidingStopsIt) {
    testsupport::WriteBytes(dir / "anim.gif", ThreeFrames(0, {10, 10, 10}));
    testsupport::WriteBytes(dir / "still.jpg", Jpeg(64, 48));
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "anim.gif"));
    Until([&] { return view->Animation().Playing(); });
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "still.jpg"));
    EXPECT_FALSE(view->Animation().Playing());
    EXPECT_FALSE(view->Animation().Timer().Active());
    QApplication::processEvents();
    EXPECT_EQ(view->GetOVBitmap()->Width(), 64);  // nothing of the animation comes after

    ASSERT_TRUE(view->IO().LoadFromFile(dir / "anim.gif"));
    Until([&] { return view->Animation().Playing(); });
    view->hide();
    EXPECT_FALSE(view->Animation().Playing());
    EXPECT_FALSE(view->Animation().Timer().Active());
    view->show();
    EXPECT_TRUE(view->Animation().Playing());
    Step(1);  // on from the frame it showed
    view->Blank();
    EXPECT_FALSE(view->Animation().Playing());
    // A picture of one frame plays nothing.
    testsupport::WriteBytes(dir / "one.gif", TGifWriter(4, 4, kAnimationColours).Indices(0, 0, 4, 4, TBytes(16, 2)).Finish());
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "one.gif"));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(view->Animation().Playing());
}

TEST_F(OvantaViewAnimation, AnAnimationInsideAnArchivePlaysFromTheLoaderThread) {
    testsupport::WriteBytes(dir / "a.jpg", Jpeg(64, 48));
    testsupport::WriteBytes(dir / "anim.gif", ThreeFrames(0, {10, 10, 10}));
    ASSERT_EQ(testsupport::Run("zip -q -0 p.zip a.jpg anim.gif", dir.Path()), 0);
    view->SetAsyncLoading(true);
    Record();
    // Item 1 is the animation (its first frame, not its frame 1): by the catalogue, as the
    // thumbnail view asks, and by the string form.
    const auto catalog = TOVArchiveCatalog::Open(dir / "p.zip");
    for (const bool bySource : {true, false}) {
        SCOPED_TRACE(bySource);
        view->Blank();
        ASSERT_FALSE(view->Animation().Playing());
        ASSERT_TRUE(bySource ? view->IO().LoadFrom(TOVPictureSource::OfItem(catalog, 1))
                             : view->IO().LoadFromFileAs(dir / "p.zip::1", ftZIP));
        Until([&] { return view->Animation().Playing(); });
        ASSERT_TRUE(view->Animation().Playing());
        EXPECT_EQ(Shown(*view), "R");
        Step(1);
        EXPECT_EQ(Shown(*view), "G");
    }
}
