// The loupe beside the pointer, driven with synthetic moves on the position picture: what it reads (the
// physical pixel under the pointer, at 100 % and 200 %), what it paints, where it goes, when it shows,
// what a move repaints, and the C key. Run at the offscreen platform's 100 % and again at QT_SCALE_FACTOR=2
// and 1.5 (gui_tests_200, gui_tests_150), where the overlay's windows paint in more device pixels than
// logical ones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QPaintEvent>
#include <QTest>
#include <vector>

#include "capture/magnifier.h"
#include "overlay_fixture.h"

namespace lumicrop {
namespace {

using test::position_image;
using test::position_in_picture;
using test::position_pixel;

QString colour_of(QPoint pixel) {
    return QStringLiteral("#%1")
        .arg(position_pixel(pixel.x(), pixel.y()) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
        .toUpper();
}

// The paint regions a window receives.
struct PaintSpy : QObject {
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

class LoupeTest : public test::OverlayTest {
protected:
    // A fresh capture of one screen of `size` logical pixels at `scale` physical pixels per logical one.
    void start_at(double scale, QSize size = {400, 300}) {
        capture.reset();
        capture = std::make_unique<test::FakeCapture>(size.width(), size.height(), scale);
        show();
    }
    void show() {
        for (ScreenView* view : overlay().views()) view->show();
        overlay().install_shortcuts();
        overlay().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&overlay()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return hint() != nullptr; }));
        QApplication::processEvents();
    }
    void move_on(QWidget* view, QPointF pos, Qt::MouseButtons held = Qt::NoButton) {
        QMouseEvent event(QEvent::MouseMove, pos, view->mapToGlobal(pos), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    std::optional<Overlay::LoupeView> loupe() { return overlay().loupe_view(); }
};

// The pixel under the pointer is the physical one the position falls in: at 200 % the position's fraction
// picks one of the 2 x 2 physical pixels of a logical one, the last column and row included.
TEST_F(LoupeTest, ReadsThePhysicalPixelUnderThePointer) {
    struct Row {
        double scale;
        QPointF at;
        QPoint pixel;
    };
    const Row rows[] = {
        {1, {10, 20}, {10, 20}},        {1, {10.7, 20.2}, {10, 20}},     {1, {399.5, 299.9}, {399, 299}},
        {2, {50, 30}, {100, 60}},       {2, {50.5, 30}, {101, 60}},      {2, {50.5, 30.5}, {101, 61}},
        {2, {50.25, 30.75}, {100, 61}}, {2, {399.5, 299.5}, {799, 599}}, {2, {0, 0}, {0, 0}},
        {1.25, {80, 8}, {100, 10}},     {1.25, {80.8, 8.8}, {101, 11}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.scale << " at " << row.at.x() << "," << row.at.y());
        start_at(row.scale);
        move(row.at, Qt::NoButton);
        ASSERT_TRUE(loupe());
        EXPECT_EQ(loupe()->reading.pixel, row.pixel);
        EXPECT_EQ(loupe()->reading.position_text(), QStringLiteral("%1, %2").arg(row.pixel.x()).arg(row.pixel.y()));
        EXPECT_EQ(loupe()->reading.color_text(), colour_of(row.pixel));
    }
}

// What the window shows in the loupe: every cell a block of whole device pixels holding exactly the frozen
// pixel at its place around the one under the pointer (the middle cell), nearest neighbour, no blur.
TEST_F(LoupeTest, PaintsTheFrozenPixelsEnlargedInWholeDevicePixels) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        start_at(scale);
        const QPointF at(100.5, 80.5);  // at 200 % the odd physical pixel (201, 161)
        move(at, Qt::NoButton);
        ASSERT_TRUE(loupe());
        const QPoint pixel = loupe()->reading.pixel;
        const QImage shown = overlay().grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = overlay().devicePixelRatioF();
        const int cell = qRound(LOUPE_CELL * dpr), border = std::max(1, qRound(dpr));
        const QPoint grid =
            QPoint(qRound(loupe()->rect.left() * dpr), qRound(loupe()->rect.top() * dpr)) + QPoint(border, border);
        const int half = LOUPE_PIXELS / 2;
        for (int row = 0; row < LOUPE_PIXELS; ++row) {
            for (int column = 0; column < LOUPE_PIXELS; ++column) {
                // The crosshair runs along the middle row and column, its frame onto the middle's neighbours.
                if (std::abs(row - half) <= 1 || std::abs(column - half) <= 1) continue;
                const QPoint from = pixel + QPoint(column - half, row - half);
                const QPoint top_left = grid + QPoint(column * cell, row * cell);
                for (const QPoint corner :
                     {QPoint(0, 0), QPoint(cell - 1, 0), QPoint(0, cell - 1), QPoint(cell - 1, cell - 1)})
                    ASSERT_EQ(position_in_picture(shown.pixel(top_left + corner)), from)
                        << "cell " << column << "," << row << " at device pixel " << corner.x() << "," << corner.y();
            }
        }
        // The middle cell inside its frame.
        const QPoint middle = grid + QPoint(half * cell + cell / 2, half * cell + cell / 2);
        EXPECT_EQ(position_in_picture(shown.pixel(middle)), pixel);
    }
}

// Beside the pointer, never over it: below and to the right, turned to the other side at each edge and
// corner, wholly on the screen.
TEST_F(LoupeTest, PlacedBesideThePointerOnTheScreen) {
    constexpr int W = 1600, H = 900;  // wide enough for the hint at the top's middle to leave its corners
    start_at(1, {W, H});
    const QSize size = loupe_size(overlay().devicePixelRatioF());
    const int w = size.width(), h = size.height();
    struct Row {
        const char* where;
        QPoint at;
        QPoint corner;
    };
    const Row rows[] = {
        {"middle", {300, 200}, {320, 220}},
        {"top-left corner", {0, 0}, {20, 20}},
        {"top edge", {200, 0}, {220, 20}},
        {"top-right corner", {W - 1, 0}, {W - 1 - 20 - w, 20}},
        {"right edge", {W - 10, 200}, {W - 10 - 20 - w, 220}},
        {"bottom-right corner", {W - 1, H - 1}, {W - 1 - 20 - w, H - 1 - 20 - h}},
        {"bottom edge", {300, H - 5}, {320, H - 5 - 20 - h}},
        {"bottom-left corner", {0, H - 1}, {20, H - 1 - 20 - h}},
        {"left edge", {0, 300}, {20, 320}},
        {"just fits on the right", {W - 20 - w, 200}, {W - w, 220}},
        {"one pixel short", {W - 19 - w, 200}, {W - 19 - w - 20 - w, 220}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        move(row.at, Qt::NoButton);
        ASSERT_TRUE(loupe());
        const QRect r = loupe()->rect;
        EXPECT_EQ(r.topLeft(), row.corner);
        EXPECT_EQ(r.size(), size);
        EXPECT_TRUE(QRect(0, 0, W, H).contains(r)) << "on the screen";
        EXPECT_FALSE(r.adjusted(-LOUPE_GAP + 1, -LOUPE_GAP + 1, LOUPE_GAP - 1, LOUPE_GAP - 1).contains(row.at))
            << "clear of the pointer";
    }
    // Under the hint at the top: below it, not hidden behind it. Moves over the hint (as the window system
    // delivers them, to the widget under the pointer) are the overlay's too.
    const QRect hint_box = hint()->geometry();
    ASSERT_TRUE(hint()->isVisible());
    move(QPoint(hint_box.center().x(), 10), Qt::NoButton);
    ASSERT_TRUE(loupe());
    EXPECT_EQ(loupe()->rect.top(), hint_box.bottom() + 1);
    QTest::mouseMove(overlay().windowHandle(), hint_box.center() + QPoint(7, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loupe()->reading.pixel == hint_box.center() + QPoint(7, 0); }));
    move(QPoint(hint_box.center().x(), hint_box.bottom() + 5), Qt::NoButton);
    EXPECT_EQ(loupe()->rect.top(), hint_box.bottom() + 5 + 20) << "clear of the hint anyway";

    // A screen with room on neither side: on the screen all the same, away from the pointer's half.
    EXPECT_EQ(loupe_rect({60, 60}, {200, 200}, size), QRect(QPoint(200 - w, 200 - h), size));
    EXPECT_EQ(loupe_rect({130, 130}, {200, 200}, size), QRect(QPoint(0, 0), size));
}

// Two monitors: the left one at 100 % left of the primary one at 200 %. The loupe stays on the monitor
// under the pointer, also while a drag begun on the other sends its moves there, and reads desktop
// coordinates (the primary monitor's corner at 0, 0).
TEST_F(LoupeTest, StaysOnThePointersMonitor) {
    capture.reset();
    QImage frozen(1200, 600, QImage::Format_RGB32);
    for (int y = 0; y < frozen.height(); ++y)
        for (int x = 0; x < frozen.width(); ++x) frozen.setPixel(x, y, position_pixel(x, y));
    capture = std::make_unique<test::FakeCapture>(
        frozen,
        std::vector<ScreenRow>{{"LEFT", {-400, 0, 400, 300}, {0, 0, 400, 300}, 1.0},
                               {"RIGHT", {0, 0, 400, 300}, {400, 0, 800, 600}, 2.0}},
        1);
    model().p_left = -400;
    show();
    QWidget* left = overlay().views()[0];
    QWidget* right = overlay().views()[1];
    ASSERT_EQ(right, &overlay());
    const QSize size = loupe_size(left->devicePixelRatioF());

    move_on(left, {395, 100});  // at the left monitor's right edge: turned back onto it
    ASSERT_TRUE(loupe());
    EXPECT_EQ(loupe()->screen, 0);
    EXPECT_EQ(loupe()->rect.topLeft(), QPoint(395 - 20 - size.width(), 120));
    EXPECT_EQ(loupe()->reading.position_text(), "-5, 100");

    move_on(right, {2.5, 100});  // just inside the primary monitor, an odd physical pixel
    ASSERT_TRUE(loupe());
    EXPECT_EQ(loupe()->screen, 1);
    EXPECT_EQ(loupe()->rect.topLeft(), QPoint(23, 120));
    EXPECT_EQ(loupe()->reading.position_text(), "5, 200");
    EXPECT_EQ(loupe()->reading.color_text(), colour_of({405, 200}));

    // A drag begun on the left monitor: its window reports the moves, past its right edge and in its own
    // scale; 10.5 physical pixels into the primary monitor are 5.25 logical ones there.
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(300, 100), left->mapToGlobal(QPointF(300, 100)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(left, &down);
    move_on(left, {410.5, 100}, Qt::LeftButton);
    ASSERT_TRUE(loupe()) << "shown while dragging";
    EXPECT_EQ(loupe()->screen, 1);
    EXPECT_EQ(loupe()->rect.topLeft(), QPoint(25, 70));
    EXPECT_EQ(loupe()->reading.pixel, QPoint(400 + 10, 100));
}

// Shown while no selection exists and while one is dragged out; gone once it is made (toolbar shown),
// back when it is cleared or a drag ends too small.
TEST_F(LoupeTest, ShownOnlyWhileASelectionIsChosen) {
    start_at(1);
    EXPECT_FALSE(loupe()) << "nothing before the pointer moves";
    move({30, 40}, Qt::NoButton);
    EXPECT_TRUE(loupe());
    press({30, 40});
    move({120, 110});
    ASSERT_TRUE(loupe()) << "while dragging";
    EXPECT_EQ(loupe()->reading.pixel, QPoint(120, 110));
    release({120, 110});
    EXPECT_FALSE(loupe()) << "a selection made";
    ASSERT_TRUE(toolbar() && toolbar()->isVisible());
    move({300, 200}, Qt::NoButton);
    EXPECT_FALSE(loupe());
    type_key(Qt::Key_C);
    EXPECT_TRUE(overlay().isVisible()) << "C does nothing while the loupe is hidden";
    press({0, 0}, Qt::RightButton);
    EXPECT_TRUE(loupe()) << "the selection cleared";
    EXPECT_EQ(loupe()->reading.pixel, QPoint(300, 200));
    drag({50, 50}, {52, 150});
    EXPECT_TRUE(loupe()) << "a drag too small";
}

// A move repaints the loupe's old and new places; a drag also the selection's changes and its size label;
// never the whole screen.
TEST_F(LoupeTest, MovesRepaintOnlyWhatChanged) {
    start_at(1);
    move({100, 100}, Qt::NoButton);
    QApplication::processEvents();
    PaintSpy spy;
    overlay().installEventFilter(&spy);
    const QRect before = loupe()->rect;
    move({103, 101}, Qt::NoButton);
    QApplication::processEvents();
    ASSERT_EQ(spy.regions.size(), 1u);
    EXPECT_EQ(spy.regions[0].boundingRect(), before.united(loupe()->rect).adjusted(-1, -1, 1, 1))
        << "with a pixel around each, for a scale's fractions";

    spy.regions.clear();
    move({103.2, 101.3}, Qt::NoButton);  // the same pixel
    QApplication::processEvents();
    EXPECT_TRUE(spy.regions.empty());

    press({103, 101});
    move({200, 150});
    QApplication::processEvents();
    spy.regions.clear();
    const QRect loupe_before = loupe()->rect;
    move({210, 160});
    QApplication::processEvents();
    ASSERT_EQ(spy.regions.size(), 1u);
    const QRegion painted = spy.regions[0];
    EXPECT_TRUE(painted.contains(loupe_before) && painted.contains(loupe()->rect));
    EXPECT_TRUE(painted.contains(QRect(103, 101, 108, 60))) << "the selection as it is";
    EXPECT_TRUE(painted.contains(QRect(103, 101 - 24, 40, 20))) << "its size label";
    // Nothing beyond: the two loupes, and the two selections (103,101 98x50 and 108x60) with their
    // handles and labels above them.
    const QRegion allowed = QRegion(loupe_before.adjusted(-1, -1, 1, 1)) + loupe()->rect.adjusted(-1, -1, 1, 1) +
                            QRect(103 - 4, 101 - 24 - 1, 108 + 8, 60 + 24 + 5);
    EXPECT_TRUE((painted - allowed).isEmpty()) << "painted beyond: " << (painted - allowed).boundingRect().x() << ","
                                               << (painted - allowed).boundingRect().y();
    overlay().removeEventFilter(&spy);
    release({210, 160});
}

// The partial repaints leave nothing behind: after moves that hover and drag, the window's backing store
// holds exactly what a repaint of the whole window paints.
TEST_F(LoupeTest, PartialRepaintsLeaveNothingBehind) {
    start_at(overlay().devicePixelRatioF());
    const auto frame = [this] {
        QApplication::processEvents();
        return dynamic_cast<QImage*>(overlay().backingStore()->paintDevice())->copy();
    };
    const auto same_as_whole = [&] {
        const QImage partial = frame();
        overlay().repaint();
        const QImage whole = frame();
        if (partial == whole) return true;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if (partial.pixel(x, y) != whole.pixel(x, y)) {
                    ADD_FAILURE() << "device pixel " << x << "," << y << " left over";
                    return false;
                }
        return false;
    };
    for (int i = 0; i < 40; ++i) move(QPointF(37.3 + 7.7 * i, 41.6 + 3.1 * i), Qt::NoButton);
    EXPECT_TRUE(same_as_whole()) << "hovering";
    press({60, 60});
    for (int i = 0; i < 40; ++i) move(QPointF(61.4 + 5.3 * i, 62.2 + 4.1 * i));
    for (int i = 0; i < 20; ++i) move(QPointF(270.6 - 9.1 * i, 226.2 - 8.3 * i));
    EXPECT_TRUE(same_as_whole()) << "dragging";
    release({88.6, 60.2});
}

// C copies the colour under the loupe as text. Without a display here the hand-over fails: the capture says
// so and stays open (a text is kept nowhere else); the clipboard of this process has the text.
TEST_F(LoupeTest, CCopiesTheColour) {
    start_at(2);
    move({50.5, 30.5}, Qt::NoButton);
    type_key(Qt::Key_C);
    EXPECT_EQ(QApplication::clipboard()->text(), colour_of({101, 61}));
    test::lines_in_order(log_messages(), {"copy color: " + colour_of({101, 61}).toStdString() + " at 101, 61",
                                          "clipboard flush error: cannot open the X display"});
    EXPECT_TRUE(overlay().isVisible());
}

}  // namespace
}  // namespace lumicrop
