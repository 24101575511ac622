// The reading mode driven by keys as a reader drives it: F9 opens it on the selected page with
// the next pages decoded ahead; a cover alone, portrait pages in pairs, a landscape spread alone;
// the arrows follow the reading direction and right to left puts the first page of a pair on the
// right; fit width scrolls down with Space before turning the page; Esc leaves the grid on the
// page reached.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <filesystem>

#include "app/isolated_startup.h"
#include "app/main_form.h"
#include "app/reader.h"
#include "app/reader_view.h"
#include "platform/message_box.h"

namespace {

// The pages: their sizes and colours (sorted by name).
struct TPageSpec {
    int width, height;
    QColor colour;
};
const TPageSpec kPages[] = {
    {60, 90, QColor(200, 0, 0)},    // p1: the cover
    {60, 90, QColor(0, 200, 0)},    // p2 } a pair
    {60, 90, QColor(0, 0, 200)},    // p3 }
    {180, 90, QColor(200, 200, 0)}, // p4: a spread printed across two pages
    {60, 90, QColor(0, 200, 200)},  // p5 } a pair
    {60, 90, QColor(200, 0, 200)},  // p6 }
    {40, 800, QColor(90, 90, 90)},  // p7: a long strip
};

class Reader : public IsolatedStartUp {
protected:
    void SetUp() override {
        IsolatedStartUp::SetUp();
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        std::filesystem::create_directories(dir / "src");
        for (size_t i = 0; i < std::size(kPages); ++i) {
            QImage page(kPages[i].width, kPages[i].height, QImage::Format_RGB32);
            page.fill(kPages[i].colour);
            page.save(QString::fromStdString(dir / "src/p") + QString::number(i + 1) + ".png");
        }
        ASSERT_EQ(testsupport::Run("zip -q ../book.cbz p*.png", dir / "src"), 0);
        ov::SetMessageHooks({[this](const QString& text) { shown.push_back(text.toStdString()); }, {}, {}});
    }
    void TearDown() override {
        ov::SetMessageHooks({});
        unsetenv("XDG_CACHE_HOME");
        IsolatedStartUp::TearDown();
    }
    // Shows the book in the window with its thumbnails in (their sizes decide the pairs).
    void ShowBook(TForm1& form) {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ASSERT_TRUE(form.OpenArchive(dir / "book.cbz"));
        form.OvantaMView1()->WaitForLoads();
        form.OvantaMView1()->setFocus();
    }
    // The book shown, and the reading mode on it.
    void OpenBook(TForm1& form) {
        ShowBook(form);
        Key(Qt::Key_F9);
        ASSERT_TRUE(form.Reader()->IsOpen());
    }
    // Questions are answered yes from now on, and kept in asked.
    void AnswerYes() {
        ov::SetMessageHooks({[this](const QString& text) { shown.push_back(text.toStdString()); },
                             [this](const QString& question) {
                                 asked.push_back(question.toStdString());
                                 return true;
                             },
                             {}});
    }
    static void Key(Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCoreApplication::processEvents();
    }
    // The colour shown at a point of the reading view, once the spread's pages are in.
    static QColor ShownAt(TOVReader& reader, double x) {
        const TOVSpread spread = reader.CurrentSpread();
        EXPECT_TRUE(QTest::qWaitFor([&] { return reader.PageReady(spread.First) && (spread.Second < 0 || reader.PageReady(spread.Second)); }, 5000));
        const QImage shot = reader.View()->grab().toImage();
        return shot.pixelColor(int(shot.width() * x), shot.height() / 2);
    }
    testsupport::TempDir dir;
    std::vector<std::string> shown, asked;
};

}  // namespace

TEST_F(Reader, PagesPairUpTheArrowsFollowTheDirectionAndTheNextPagesAreReadAhead) {
    TForm1 form;
    OpenBook(form);
    TOVReader& reader = *form.Reader();
    EXPECT_EQ(reader.CurrentSpread(), (TOVSpread{0, -1})) << "the cover alone";
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.PageReady(1) && reader.PageReady(2); }, 5000)) << "read ahead";
    const std::vector<TOVSpread> forward = {{1, 2}, {3, -1}, {4, 5}, {6, -1}, {6, -1}};
    for (const TOVSpread& expected : forward) {
        Key(Qt::Key_Right);
        EXPECT_EQ(reader.CurrentSpread(), expected);
    }
    Key(Qt::Key_Home);
    Key(Qt::Key_Right);
    ASSERT_EQ(reader.CurrentSpread(), (TOVSpread{1, 2}));
    EXPECT_EQ(ShownAt(reader, 0.25), kPages[1].colour) << "left to right: the first of the pair on the left";
    EXPECT_EQ(ShownAt(reader, 0.75), kPages[2].colour);
    Key(Qt::Key_D);  // right to left
    EXPECT_EQ(ShownAt(reader, 0.75), kPages[1].colour) << "right to left: the first of the pair on the right";
    Key(Qt::Key_Left);
    EXPECT_EQ(reader.CurrentSpread(), (TOVSpread{3, -1})) << "Left reads on";
    Key(Qt::Key_Right);
    EXPECT_EQ(reader.CurrentSpread(), (TOVSpread{1, 2}));
    Key(Qt::Key_Escape);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(form.OvantaMView1()->SelectedIndex(), reader.EntryOfPage(1)) << "the grid on the page reached";
    EXPECT_TRUE(shown.empty()) << shown.front();
}

TEST_F(Reader, FitWidthScrollsDownWithSpaceBeforeTurningThePage) {
    TForm1 form;
    OpenBook(form);
    TOVReader& reader = *form.Reader();
    Key(Qt::Key_2);  // one page at a time
    Key(Qt::Key_End);
    Key(Qt::Key_Left);
    ASSERT_EQ(reader.CurrentSpread(), (TOVSpread{5, -1}));
    Key(Qt::Key_F);  // fit width
    Key(Qt::Key_Right);
    ASSERT_EQ(reader.CurrentSpread(), (TOVSpread{6, -1}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.PageReady(6) && reader.View()->ScrollRange() > 0; }, 5000));
    int scrolls = 0;
    while (reader.CurrentSpread() == TOVSpread{6, -1} && scrolls < 100) {
        const int before = reader.View()->ScrollY();
        Key(Qt::Key_Space);
        ++scrolls;
        EXPECT_GT(reader.View()->ScrollY(), before) << "Space scrolls the long page down";
        if (reader.View()->ScrollY() == reader.View()->ScrollRange()) break;
    }
    EXPECT_GT(scrolls, 1);
    Key(Qt::Key_Home);
    EXPECT_EQ(reader.View()->ScrollY(), 0) << "another page starts at its top";
    EXPECT_EQ(reader.CurrentSpread(), (TOVSpread{0, -1}));
    Key(Qt::Key_End);
    while (reader.View()->ScrollY() < reader.View()->ScrollRange()) Key(Qt::Key_Space);
    Key(Qt::Key_Space);
    EXPECT_EQ(reader.CurrentSpread(), (TOVSpread{6, -1})) << "the last page stays at its end";
}

TEST_F(Reader, ABookOpenedAgainOffersThePageItWasLeftAtWithItsSettings) {
    {
        TForm1 form;
        OpenBook(form);
        for (int i = 0; i < 3; ++i) Key(Qt::Key_Right);
        ASSERT_EQ(form.Reader()->CurrentSpread(), (TOVSpread{4, 5}));
        Key(Qt::Key_D);  // right to left
        Key(Qt::Key_Escape);
    }
    AnswerYes();
    TForm1 again;  // as after a restart: the place comes from the file
    OpenBook(again);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("page 5 of 7"), std::string::npos) << asked[0];
    EXPECT_EQ(again.Reader()->CurrentSpread(), (TOVSpread{4, 5}));
    EXPECT_TRUE(again.Reader()->Options().RightToLeft);
}

TEST_F(Reader, PastTheLastPageTheNextBookOfTheFolderIsOffered) {
    ASSERT_EQ(testsupport::Run("cp book.cbz vol2.cbz && cp book.cbz vol10.cbz", dir.Path()), 0);
    AnswerYes();
    TForm1 form;
    OpenBook(form);
    Key(Qt::Key_End);
    Key(Qt::Key_Right);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("\"vol2.cbz\""), std::string::npos) << asked[0];
    EXPECT_EQ(form.ArchiveFile(), dir / "vol2.cbz");
    ASSERT_TRUE(form.Reader()->IsOpen());
    EXPECT_EQ(form.Reader()->CurrentSpread(), (TOVSpread{0, -1})) << "the next book from its cover";
    // Its own last page offers the book after it, in natural order.
    Key(Qt::Key_End);
    Key(Qt::Key_Right);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[1].find("\"vol10.cbz\""), std::string::npos) << asked[1];
}

TEST_F(Reader, ShiftF9ReadsInThePreviewsPlaceAndEscGivesItBack) {
    TForm1 form;
    ShowBook(form);
    ASSERT_TRUE(form.OvantaView1()->isVisible());
    const int previewWidth = form.OvantaView1()->width();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    TOVReader& reader = *form.Reader();
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_FALSE(reader.Window()->isWindow()) << "inside the main window";
    EXPECT_EQ(reader.View()->window(), &form);
    EXPECT_FALSE(form.OvantaView1()->isVisible()) << "in the preview's place";
    EXPECT_EQ(reader.View()->width(), previewWidth) << "in its room";
    Key(Qt::Key_Right);
    EXPECT_EQ(reader.CurrentSpread(), (TOVSpread{1, 2}));
    EXPECT_EQ(ShownAt(reader, 0.25), kPages[1].colour);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(form.OvantaView1()->isVisible()) << "the preview is back";
    EXPECT_EQ(form.OvantaView1()->width(), previewWidth) << "as wide as before";
    EXPECT_EQ(form.OvantaMView1()->SelectedIndex(), reader.EntryOfPage(1));
}
