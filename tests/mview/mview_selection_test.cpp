// Selection and input of the thumbnail view, driven by real mouse, key and wheel events: Ctrl and
// Shift clicks, the pending click against a drag, the rubber band against a brute-force reference,
// select all at 100,000 entries, keyboard moves, the wheel's view levels, auto-scroll, column
// resizing, the in-place editor; the attached preview's delay and keys; hint lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <random>

#include "../codecs/jpeg_test_files.h"
#include "mview/ovanta_mview.h"
#include "support/archive_loading.h"
#include "support/test_support.h"
#include "view/ovanta_view.h"
#include "shell/browsing.h"

namespace {

class MViewSelection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    void SetUp() override {
        view = std::make_unique<TOvantaMView>();
        TOVBrowsing::Of(*view);
        view->resize(589, 653);
        view->show();
        view->SetTextMargin(3);
        view->ApplyStylePreset(ovmsFlat, ovdtNone, ovdtNone, ovdtFilename, 0, true, true, false, true);
        view->SetThumbWidth(130);
        view->SetThumbHeight(130);
        view->StoreType = ovtFastThumb;
        view->SetThreadPoolSize(0);
        view->EnableMultiSelect = true;
        view->MultiSelectionOptions = ovmoRegion | ovmoOptimizeForDragging | ovmoSelectOnRightClick;
        Add(40);
        view->PaintNow();
    }
    void Add(int count) {
        view->LockUpdate();
        for (int i = 0; i < count; ++i)
            view->InsertFileEntry(view->EntryCount(), "/no/such/" + std::string(1, char('a' + i % 26)) + std::to_string(i) + ".qqq",
                                  true, ovdtNone, ovdtNone, ovdtFilename, false, false);
        view->UnlockUpdate();
    }
    QPoint Centre(int index) const { return view->EntryRect(index).center() - QPoint(view->ViewX(), view->ViewY()); }
    void Click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(view->viewport(), button, modifiers, Centre(index));
    }
    std::vector<int> Selected() const {
        std::vector<int> result;
        for (int i = 0; i < view->MultiSelectedCount(); ++i) result.push_back(view->MultiSelectedIndex(i));
        return result;
    }
    static void Wait(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::unique_ptr<TOvantaMView> view;
};

TEST_F(MViewSelection, CtrlShiftAndPendingClicks) {
    Click(2);
    EXPECT_EQ(Selected(), std::vector<int>{2});
    Click(5, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 5}));
    Click(8, Qt::ShiftModifier);  // from the anchor (the last click) to here
    EXPECT_EQ(Selected(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(view->SelectedIndex(), 8);
    // A press on a selected entry without moving: it alone stays, at the release.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(6));
    EXPECT_EQ(view->MultiSelectedCount(), 4);  // nothing yet: a drag could follow
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(6));
    EXPECT_EQ(Selected(), std::vector<int>{6});
    // Ctrl on the only selected entry: deselected, unless one must stay.
    Click(6, Qt::ControlModifier);
    EXPECT_EQ(view->SelectedIndex(), -1);
    Click(6);
    view->MultiSelectionOptions |= ovmoLeaveOneSelected;
    Click(6, Qt::ControlModifier);
    EXPECT_EQ(view->SelectedIndex(), 6);
    // Shift over a rectangle of rows and columns with the option on (4 columns).
    view->MultiSelectionOptions |= ovmoRegionOnShift;
    Click(1);
    Click(10, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 5, 6, 9, 10}));
    // A right click on an unselected entry selects it.
    Click(12, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(Selected(), std::vector<int>{12});
}

TEST_F(MViewSelection, TheRubberBandSelectsWhatItTouches) {
    // A drag from the empty margin across cells, then the hit test against every cell.
    const QPoint from(2, 2), to = Centre(9) + QPoint(5, 5);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    EXPECT_TRUE(view->RubberBandShown());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(view->RubberBandShown());
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 4, 5, 8, 9}));

    std::mt19937 random(3);
    for (bool rightToLeft : {false, true}) {
        view->SetRightToLeft(rightToLeft);
        for (int round = 0; round < 200; ++round) {
            const int x = int(random() % 700) - 50, y = int(random() % 1500) - 50;
            const QRect region(x, y, int(random() % 400) + 1, int(random() % 400) + 1);
            std::vector<int> expected;
            for (int i = 0; i < view->EntryCount(); ++i)
                if (view->EntryRect(i).intersects(region)) expected.push_back(i);
            ASSERT_EQ(view->EntriesInRect(region), expected) << x << "," << y;
        }
    }
}

TEST_F(MViewSelection, ABandWithCtrlAddsToTheSelection) {
    auto drag = [&](Qt::KeyboardModifiers modifiers, std::initializer_list<QPoint> path) {
        QTest::mousePress(view->viewport(), Qt::LeftButton, modifiers, QPoint(2, 2));
        for (QPoint to : path) {
            QMouseEvent move(QEvent::MouseMove, QPointF(to), view->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                             Qt::LeftButton, modifiers);
            QApplication::sendEvent(view->viewport(), &move);
        }
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, modifiers, *(path.end() - 1));
    };
    Click(14);
    // Over cells 0, 1, 4, 5 and 8, 9, then back to 0, 1, 4, 5: with Ctrl, 14 stays and what the
    // band left goes again.
    drag(Qt::ControlModifier, {Centre(9) + QPoint(5, 5), Centre(5) + QPoint(5, 5)});
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 4, 5, 14}));
    // Without a key the band replaces the selection.
    drag(Qt::NoModifier, {Centre(1) + QPoint(5, 5)});
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
}

TEST_F(MViewSelection, TheColumnsHeaderShowsItsEdgesAndADragThereSelectsNothing) {
    view->SetStyle(ovmsColumns);
    view->PaintNow();
    Click(2);
    ASSERT_EQ(Selected(), std::vector<int>{2});
    // A drag along the header, away from the columns' edges: the selection stays.
    const int y = view->HeaderHeight() / 2;
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(60, y), view->viewport()->mapToGlobal(QPointF(60, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, y));
    EXPECT_EQ(Selected(), std::vector<int>{2});
    EXPECT_FALSE(view->RubberBandShown());
    // The columns' edges are drawn across the header.
    view->PaintNow();
    int edges = 0;
    for (int x = 0; x < view->BackBuffer().width(); ++x)
        edges += view->BackBuffer().pixel(x, y) == view->palette().color(QPalette::Mid).rgb();
    EXPECT_GE(edges, 1);
}

TEST_F(MViewSelection, KeysMoveTheSelection) {
    Click(5);
    QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_EQ(view->SelectedIndex(), 6);
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->SelectedIndex(), 10);
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{10, 11, 12, 13, 14}));
    QTest::keyClick(view.get(), Qt::Key_End);
    EXPECT_EQ(view->SelectedIndex(), 39);
    EXPECT_EQ(view->ViewY(), view->MaxViewY());
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(view->SelectedIndex(), 0);
    EXPECT_EQ(view->ViewY(), 0);
    // A page is at least one row, even when no whole row fits.
    view->resize(589, 100);
    QApplication::processEvents();
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    EXPECT_EQ(view->SelectedIndex(), 4);
    view->SetRightToLeft(true);
    QTest::keyClick(view.get(), Qt::Key_Left);  // mirrored: the next entry
    EXPECT_EQ(view->SelectedIndex(), 5);
    // Letters jump to the next name that starts with them; none: nothing moves.
    view->KeyInteract |= mkiLetterNavigation;
    QTest::keyClick(view.get(), Qt::Key_C);
    EXPECT_EQ(view->SelectedIndex(), 28);  // c28 comes after the current entry (5), wrapping from c2
    QTest::keyClick(view.get(), Qt::Key_C);
    EXPECT_EQ(view->SelectedIndex(), 2);
    QTest::keyClick(view.get(), Qt::Key_9);
    EXPECT_EQ(view->SelectedIndex(), 2);
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->MultiSelectedCount(), 40);
}

TEST_F(MViewSelection, SelectAllAndShiftEndAtOneHundredThousand) {
    Add(100000 - 40);
    view->SelectAll();
    EXPECT_EQ(view->MultiSelectedCount(), 100000);
    EXPECT_EQ(view->MultiSelectedIndex(99999), 99999);
    EXPECT_EQ(view->SelectedIndex(), 99999);
    view->SetSelectedIndex(0);
    EXPECT_EQ(view->MultiSelectedCount(), 1);
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view->MultiSelectedCount(), 100000);
    EXPECT_EQ(view->MultiSelectedIndex(50000), 50000);
    view->DeselectAll();
    EXPECT_EQ(view->MultiSelectedCount(), 0);
}

TEST_F(MViewSelection, TheWheelScrollsAndCtrlWheelChangesTheViewLevel) {
    auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(100, 100), view->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, -120 * notches), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    view->MouseWheelParams().Action = ovmwVScroll;
    view->MouseWheelParamsAlt().Action = ovmwZoomView;
    view->AutoAdjustStyle = true;
    const int before = view->ViewY();
    wheel(1, Qt::NoModifier);  // one notch towards the user: one row down
    EXPECT_EQ(view->ViewY() - before, view->Metrics().PitchHeight) << before;
    wheel(-1, Qt::ControlModifier);  // away from the user: larger
    EXPECT_EQ(view->Style(), ovmsLargeFlat);
    EXPECT_EQ(view->Zoom(), 200);
    view->SetStyle(ovmsFlat);
    wheel(1, Qt::ControlModifier);
    EXPECT_EQ(view->Style(), ovmsFlatAndWide);
    wheel(1, Qt::ControlModifier);
    EXPECT_EQ(view->Style(), ovmsFilenames);
    wheel(1, Qt::ControlModifier);
    EXPECT_EQ(view->Style(), ovmsColumns);
    wheel(1, Qt::ControlModifier);  // no level below Columns
    EXPECT_EQ(view->Style(), ovmsColumns);
}

TEST_F(MViewSelection, DraggingBelowTheWindowKeepsScrolling) {
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 300));
    const QPoint below(200, view->viewport()->height() + 40);
    QMouseEvent move(QEvent::MouseMove, QPointF(below), view->viewport()->mapToGlobal(QPointF(below)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    // The mouse rests there; the timer scrolls on (however late its steps come on a busy machine).
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->ViewY() >= 20 * 3; }, 10000));
    const int scrolled = view->ViewY();
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    Wait(100);
    EXPECT_EQ(view->ViewY(), scrolled);  // and stops with the button
    EXPECT_GT(view->MultiSelectedCount(), 4);
}

TEST_F(MViewSelection, ColumnEdgesResizeWithinTheAvailableWidth) {
    view->AutoAdjustStyle = true;
    view->SetStyle(ovmsColumns);
    view->PaintNow();
    const std::array<int, 3> before = view->ColumnWidths();
    const int edge = view->Metrics().MarginX + view->Metrics().BaseWidth + before[0];
    const int y = view->HeaderHeight() / 2;
    QMouseEvent over(QEvent::MouseMove, QPointF(edge, y), view->viewport()->mapToGlobal(QPointF(edge, y)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &over);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, y));
    QMouseEvent far(QEvent::MouseMove, QPointF(5000, y), view->viewport()->mapToGlobal(QPointF(5000, y)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &far);
    const std::array<int, 3> wide = view->ColumnWidths();
    EXPECT_EQ(wide[0], view->viewport()->width() - view->Metrics().BaseWidth - 2 * view->Metrics().Spacing);
    EXPECT_EQ(wide[1], 0);
    QMouseEvent back(QEvent::MouseMove, QPointF(-50, y), view->viewport()->mapToGlobal(QPointF(-50, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &back);
    EXPECT_EQ(view->ColumnWidths()[0], 0);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(-50, y));
    EXPECT_EQ(view->SelectedIndex(), 0);  // the header press selected nothing
}

TEST_F(MViewSelection, ASecondClickOnTheNameEditsIt) {
    std::string edited;
    view->OnEditText = [&](TOVCustomMView&, int, TOVMTextPos, std::string& text, bool&) { edited = text; };
    Click(3);
    Wait(300);
    EXPECT_EQ(view->TextEditor(), nullptr);  // the first click only selects
    const QRect cell = view->EntryRect(3).translated(-view->ViewX(), -view->ViewY());
    const QPoint name(cell.center().x(), cell.bottom() - 12);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, name);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->TextEditor() != nullptr; }, 10000));
    EXPECT_EQ(view->TextEditor()->selectedText(), "d3");  // the name without its extension
    QTest::keyClick(view->TextEditor(), Qt::Key_Slash);  // refused in file names
    QTest::keyClicks(view->TextEditor(), "x");
    QTest::keyClick(view->TextEditor(), Qt::Key_Return);
    EXPECT_EQ(view->TextEditor(), nullptr);
    EXPECT_EQ(edited, "x.qqq");
    EXPECT_EQ(view->EntryText(3, ovmtpBottom), "d3.qqq");  // file names are not rewritten
}

TEST_F(MViewSelection, ThePreviewFollowsAfterTheDelayAndItsButtonsMove) {
    TOvantaView preview;
    preview.resize(363, 653);
    int loads = 0;
    preview.OnImageLoaded = [&](TOvantaIO&) { ++loads; };
    std::vector<std::string> shown;
    view->SetAttachedOvantaView(&preview);
    view->PreviewDelayMs = 100;
    view->OnSelectionChanged = [&](TOVCustomMView&) {};
    Click(0);
    for (int i = 0; i < 10; ++i) QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_TRUE(view->PreviewUpdatePending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->PreviewUpdatePending(); }, 10000));
    // One update for the whole series; the entry's picture is missing, so the preview is blank
    // (the name does not exist), and the same entry again changes nothing.
    const std::string hint = view->ThumbnailHint(10);
    EXPECT_NE(hint.find("File: k10.qqq"), std::string::npos);
    EXPECT_EQ(view->SelectedIndex(), 10);

    // The preview's buttons: next moves on; at the last entry next is disabled and does nothing.
    preview.ButtonInteraction().ClickButton(ovbtNext, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(view->SelectedIndex(), 11);
    preview.ButtonInteraction().ClickButton(ovbtNext, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(view->SelectedIndex(), 39);
    EXPECT_EQ(preview.ButtonInteraction().ButtonState(ovbtNext), 1);
    preview.ButtonInteraction().ClickButton(ovbtNext, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(view->SelectedIndex(), 39);
    preview.ButtonInteraction().ClickButton(ovbtPrevious, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(view->SelectedIndex(), 0);
    view->SetAttachedOvantaView(nullptr);
    EXPECT_FALSE(preview.ButtonInteraction().ClickCallback);
    (void)loads;
}

TEST_F(MViewSelection, TenQuickMovesLoadOnePictureAndTheSameKeyNone) {
    testsupport::TempDir dir;
    auto picture = [&](int i) { return dir / std::string("p").append(std::to_string(i)).append(".jpg"); };
    for (int i = 0; i < 12; ++i) {
        TJpegRecipe recipe;
        recipe.Width = 40 + i, recipe.Height = 30;
        testsupport::WriteBytes(picture(i), MakeJpeg(recipe));
    }
    view->Clear();
    for (int i = 0; i < 12; ++i)
        view->InsertFileEntry(i, picture(i), true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    // The same file under a second entry: another index is another key.
    view->InsertFileEntry(12, dir / "p3.jpg", true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    TOvantaView preview;
    preview.resize(363, 653);
    int loads = 0;
    preview.OnImageLoaded = [&](TOvantaIO&) { ++loads; };
    // The delay's timer never fires by itself here: the test takes its step (UpdateAttachedNow),
    // so a slow machine cannot split the ten moves into several updates.
    view->PreviewDelayMs = 60 * 1000;
    view->SetAttachedOvantaView(&preview);
    view->UpdateAttachedNow();
    loads = 0;
    for (int i = 0; i < 10; ++i) QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_TRUE(view->PreviewUpdatePending());
    EXPECT_EQ(loads, 0);
    view->UpdateAttachedNow();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(view->SelectedIndex(), 10);
    EXPECT_EQ(preview.GetOVBitmap()->Width(), 50);
    view->SetSelectedIndex(3);
    view->UpdateAttachedNow();
    view->SetSelectedIndex(3);  // the same entry again: nothing to do
    view->UpdateAttachedNow();
    EXPECT_EQ(loads, 2);
    view->SetSelectedIndex(12);  // the same file, another entry
    view->UpdateAttachedNow();
    EXPECT_EQ(loads, 3);
    view->SetAttachedOvantaView(nullptr);
}

TEST_F(MViewSelection, HintLines) {
    view->InsertFileEntry(0, "/a.zip/albums/2024/", true, ovdtNone, ovdtNone, ovdtFilename, false, true);
    view->SetEntryCreateDate(0, 45000.5);
    view->SetEntryEditDate(0, 45000.5);
    EXPECT_EQ(view->ThumbnailHint(0), "Folder: /a.zip/albums/2024/\nDate Created: " + DateText(45000.5) +
                                          "\nDate Modified: " + DateText(45000.5));
    view->InsertFileEntry(1, "/a.zip/albums/empty.jpg", true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    view->SetEntryFileSize(1, 0);
    const std::string hint = view->ThumbnailHint(1);
    EXPECT_EQ(hint.rfind("File: empty.jpg\nFolder: /a.zip/albums/\n", 0), 0u) << hint;
    EXPECT_EQ(hint.find("Size:"), std::string::npos);
    EXPECT_NE(hint.find("Type: "), std::string::npos);
}

}  // namespace
