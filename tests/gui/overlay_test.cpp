// The overlay driven with synthetic pointer and key events: selections, shapes, texts, keys, painting.
#include "capture/overlay.h"

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QLabel>
#include <QTest>
#include <functional>
#include <optional>

#include "capture/capture_context.h"
#include "overlay_fixture.h"

namespace lumicrop {
namespace {

using test::make_shape;
using test::OverlayTest;

// Each row is one complete drag in a fresh capture. Both the log line and the kept selection are
// checked, because a drag too small to keep still logs the rectangle it measured before the
// selection goes back to null.
TEST_F(OverlayTest, SelectionDrag) {
    struct Row {
        const char* name;
        QPointF from, to;
        const char* logged;
        QRect kept;  // null: dropped
    };
    // Both end pixels count when dragging right and down: x from 10 to 110 gives 110 - 10 + 1 =
    // 101. Dragging left and up leaves out both corner pixels: x from 110 to 10 gives 11 to 109,
    // 99 wide. Rounding comes before measuring: y from 20.6 to 79.49 becomes 21 to 79, 59 high. A
    // selection needs at least 4 pixels each way.
    const Row rows[] = {
        {"right and down", {10, 20}, {110, 80}, "drag end: sel=(10,20) 101x61", {10, 20, 101, 61}},
        {"left and up: the pixels between the corners",
         {110, 80},
         {10, 20},
         "drag end: sel=(11,21) 99x59",
         {11, 21, 99, 59}},
        {"positions round to whole pixels",
         {10.4, 20.6},
         {109.5, 79.49},
         "drag end: sel=(10,21) 101x59",
         {10, 21, 101, 59}},
        {"exactly 4 x 4 is kept", {10, 10}, {13, 13}, "drag end: sel=(10,10) 4x4", {10, 10, 4, 4}},
        {"a click", {30, 40}, {30, 40}, "drag end: sel=(30,40) 1x1", {}},
        {"3 x 100 is dropped", {10, 10}, {12, 109}, "drag end: sel=(10,10) 3x100", {}},
        {"100 x 3 is dropped", {10, 10}, {109, 12}, "drag end: sel=(10,10) 100x3", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();  // a press on the previous row's selection would move it
        press(row.from);
        EXPECT_EQ(model().sel().size(), QSize(1, 1)) << "a press begins a 1 x 1 selection";
        EXPECT_FALSE(hint()->isVisible()) << "hidden while dragging";
        move(row.to);
        release(row.to);
        EXPECT_EQ(last_log_message(), row.logged);
        EXPECT_EQ(model().sel(), row.kept);
        // A move with no button held would still stretch the selection if the release had left the
        // drag open.
        move({390, 290}, Qt::NoButton);
        EXPECT_EQ(model().sel(), row.kept) << "the drag ended with the release";
        EXPECT_EQ(hint()->isVisible(), row.kept.isNull());
        if (!row.kept.isNull()) {
            ASSERT_TRUE(model().mosaic_src) << "the mosaic source is built for the new selection";
            // The mosaic source is measured in physical pixels, so it is compared with the
            // physical rectangle of the selection, not with its logical size.
            EXPECT_EQ(model().mosaic_src->size(), current_rect_phys(model()).size());
        }
    }
}

// The dimmed desktop is painted before the hint label exists; the label follows at once, as the state
// says: shown, or hidden when a drag has begun meanwhile.
TEST_F(OverlayTest, HintFollowsTheFirstFrame) {
    // An event filter sees an event before the watched widget does, so this records whether the
    // hint exists just before the overlay paints its first frame.
    struct FirstPaint : QObject {
        std::function<bool()> hint_exists;
        // Empty until a paint event arrives and then left alone, so later paints, which may come
        // after the hint is made, cannot overwrite the answer.
        std::optional<bool> hint_at_first_paint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !hint_at_first_paint) hint_at_first_paint = hint_exists();
            return false;
        }
    };
    for (const bool dragging : {false, true}) {
        SCOPED_TRACE(dragging ? "a drag begun before it" : "nothing done yet");
        capture.reset();
        // The capture is built here and not by start(), which returns only once the hint exists;
        // by then the first frame is past and a filter would come too late.
        capture = std::make_unique<test::FakeCapture>(400, 300, 1.0);
        FirstPaint first;
        first.hint_exists = [this] { return hint() != nullptr; };
        overlay().installEventFilter(&first);
        overlay().show();
        // Sent before the event loop runs again, so the drag is already under way when the label
        // is made and the label has to start out hidden.
        if (dragging) press({30, 30});
        ASSERT_TRUE(QTest::qWaitFor([this] { return hint() != nullptr; }));
        overlay().removeEventFilter(&first);
        // An empty optional does not equal false, so this also fails when no paint event reached
        // the filter.
        EXPECT_EQ(first.hint_at_first_paint, false) << "the hint held the first frame back";
        EXPECT_EQ(hint()->isVisible(), !dragging);
        EXPECT_EQ(
            hint()->text(),
            QString::fromUtf8("按住鼠标左键拖拽选择区域\u3000|\u3000直接按 Enter 截取整个屏幕\u3000|\u3000Esc 取消"));
        EXPECT_EQ(hint()->pos(), QPoint((400 - hint()->width()) / 2, 24));
    }
}

// The first frame, painted in two halves while the lower half's memory is taken in, is the whole dimmed
// desktop in the window's backing store: no row left out, nothing of the helper's writes left over.
TEST_F(OverlayTest, FirstFrameIsWhole) {
    // The paint device is a QImage where the platform plugin draws by raster; with another kind
    // the cast gives null and the test stops at the next line. Reading it directly shows the
    // pixels as first painted, whereas grab() would paint the overlay anew.
    auto* frame = dynamic_cast<QImage*>(overlay().backingStore()->paintDevice());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->size(), QSize(400, 300));
    // The label covers the dimmed desktop with its own pixels, so its rectangle is left out of the
    // comparison.
    const QRect label = hint()->geometry();
    // Wrong pixels are counted and checked once at the end, so a broken frame gives one failure
    // and not up to 120,000 of them.
    int wrong = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (label.contains(x, y)) continue;
            const QRgb got = frame->pixel(x, y), frozen = test::position_pixel(x, y);
            // Dimming leaves 150/255 of each channel: 255 becomes 150 and 100 becomes 58. The
            // tolerance of 2 below allows for rounding in the blend.
            const auto dimmed = [](int c) { return c * 150 / 255; };
            wrong += std::abs(qRed(got) - dimmed(qRed(frozen))) > 2 ||
                     std::abs(qGreen(got) - dimmed(qGreen(frozen))) > 2 ||
                     std::abs(qBlue(got) - dimmed(qBlue(frozen))) > 2;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The handles and edges resize the selection whatever the tool, a drag inside it with no tool moves it,
// and the marks stay where they are on the screen.
TEST_F(OverlayTest, SelectionResizedAndMoved) {
    struct Row {
        const char* name;
        std::optional<ShapeKind> tool;
        QPoint press, to;
        QRect sel;
        const char* logged;
    };
    // Every row starts from x 50 to 249 and y 50 to 199. An edge moves by the distance dragged and
    // does not jump to the pointer: a press at (252,47), near the top-right corner, dragged by
    // (10,10) puts the top at 60 and the right at 259, so 210 x 140. Pulling the right edge from
    // 249 to 20, past the left one at 50, leaves the pixels between them, 21 to 49, 29 wide.
    // Pulling it to 52 leaves 3, under the minimum of 4, so the old rectangle returns.
    const Row rows[] = {
        {"bottom-right handle",
         {},
         {249, 199},
         {299, 249},
         {50, 50, 250, 200},
         "selection resized: sel=(50,50) 250x200"},
        {"top-left handle", {}, {50, 50}, {30, 20}, {30, 20, 220, 180}, "selection resized: sel=(30,20) 220x180"},
        {"top-right handle, near it",
         {},
         {252, 47},
         {262, 57},
         {50, 60, 210, 140},
         "selection resized: sel=(50,60) 210x140"},
        {"left edge", {}, {51, 120}, {70, 120}, {69, 50, 181, 150}, "selection resized: sel=(69,50) 181x150"},
        {"top edge with a tool",
         ShapeKind::rect,
         {150, 48},
         {150, 70},
         {50, 72, 200, 128},
         "selection resized: sel=(50,72) 200x128"},
        {"inside, no tool: moved",
         {},
         {150, 120},
         {170, 100},
         {70, 30, 200, 150},
         "selection moved: sel=(70,30) 200x150"},
        {"moved no farther than the desktop's edge",
         {},
         {150, 120},
         {0, 0},
         {0, 0, 200, 150},
         "selection moved: sel=(0,0) 200x150"},
        {"an edge dragged over the other one",
         {},
         {249, 120},
         {20, 120},
         {21, 50, 29, 150},
         "selection resized: sel=(21,50) 29x150"},
        {"too narrow: back as it was",
         {},
         {249, 120},
         {52, 120},
         {50, 50, 200, 150},
         "selection resized: sel=(50,50) 200x150"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        select({50, 50, 200, 150});
        const ShapePtr mark = make_shape(ShapeKind::rect, {{10, 10}, {40, 40}});
        // Set after select(), whose gestures drop existing marks. The test keeps its own pointer
        // to the shape, to read its points once the selection has changed.
        model().shapes = {mark};
        model().tool = row.tool;
        press(row.press);
        EXPECT_FALSE(toolbar()->isVisible()) << "out of the way while the selection changes";
        move(row.to);
        release(row.to);
        EXPECT_EQ(model().sel(), row.sel);
        EXPECT_EQ(last_log_message(), row.logged);
        ASSERT_EQ(model().shapes.size(), 1) << "nothing drawn, nothing dropped";
        // Points are relative to the selection's top left, so they must shift against it. With the
        // corner taken from (50,50) to (30,20), the point (10,10) has to become (30,40) to stay at
        // (60,60) on the screen.
        EXPECT_EQ(mark->pts.first() + model().sel().topLeft(), QPoint(60, 60)) << "the mark stays on the screen";
        EXPECT_EQ(mark->pts.last() + model().sel().topLeft(), QPoint(90, 90));
        EXPECT_TRUE(toolbar()->isVisible());
        ASSERT_TRUE(model().mosaic_src);
        EXPECT_EQ(model().mosaic_src->size(), current_rect_phys(model()).size()) << "rebuilt for the new place";
    }
}

TEST_F(OverlayTest, PointerShowsWhatAPressWouldDo) {
    select({50, 50, 200, 150});
    const struct {
        QPoint at;
        Qt::CursorShape shape;
    } spots[] = {{{50, 50}, Qt::SizeFDiagCursor}, {{249, 199}, Qt::SizeFDiagCursor}, {{249, 50}, Qt::SizeBDiagCursor},
                 {{52, 120}, Qt::SizeHorCursor},  {{150, 199}, Qt::SizeVerCursor},   {{150, 120}, Qt::SizeAllCursor},
                 {{300, 250}, Qt::CrossCursor}};
    // The spots are two opposite corners, a third corner, a point 2 pixels inside the left edge,
    // the bottom edge, the inside and the outside. Corners must win over the edges that meet
    // there, and edges over the inside.
    for (const auto& spot : spots) {
        move(spot.at, Qt::NoButton);
        EXPECT_EQ(overlay().cursor().shape(), spot.shape) << spot.at.x() << "," << spot.at.y();
    }
    // The tool changes what a press inside means, so the same spot that showed the move cursor
    // above now shows the cross.
    model().tool = ShapeKind::pen;
    move({150, 120}, Qt::NoButton);
    EXPECT_EQ(overlay().cursor().shape(), Qt::CrossCursor) << "with a tool, a press inside draws";
}

TEST_F(OverlayTest, NewSelectionOnlyFromOutside) {
    select({50, 50, 200, 150});
    model().shapes = {make_shape(ShapeKind::rect, {{10, 10}, {40, 40}})};
    press({300, 260});  // no tool: a press outside the selection begins a new one
    EXPECT_TRUE(model().shapes.isEmpty());
    // The press alone has already replaced the old selection and dropped its marks, before any
    // move.
    EXPECT_EQ(model().sel(), QRect(300, 260, 1, 1));
}

TEST_F(OverlayTest, RightPress) {
    // With a selection: selection and shapes go, the tool stays, the capture goes on.
    select({50, 50, 200, 150});
    // Set so that the test can tell a cleared selection from a full reset: the tool has to outlive
    // the right press.
    model().tool = ShapeKind::rect;
    draw({10, 10}, {{40, 40}});
    ASSERT_EQ(model().shapes.size(), 1);
    EXPECT_FALSE(requests_quit([&] { press({100, 100}, Qt::RightButton); }));
    EXPECT_TRUE(model().sel().isNull());
    EXPECT_TRUE(model().shapes.isEmpty());
    EXPECT_EQ(model().tool, ShapeKind::rect);
    // The cleared state is also the starting point of the second half, where the same right press
    // now finds no selection.
    EXPECT_TRUE(hint()->isVisible());

    // Without one: the capture ends.
    EXPECT_TRUE(requests_quit([&] { press({100, 100}, Qt::RightButton); }));
}

TEST_F(OverlayTest, DrawnShapesKeptOrDropped) {
    struct Row {
        const char* name;
        ShapeKind tool;
        std::vector<QPoint> moves;  // from (10, 10)
        QVector<QPointF> kept;      // empty: dropped
    };
    // A rectangle or ellipse needs 3 pixels both ways, in whichever direction it is drawn. The pen
    // and the mosaic record a point once it is 2 away from the last one, across and down added
    // together: from (10,10), the point (11,10) is 1 away and skipped, (11,11) is 2 away and kept.
    // A stroke left with its first point alone is dropped. Points outside the selection are kept
    // as they are, even when negative.
    const Row rows[] = {
        {"rect 3 x 3", ShapeKind::rect, {{13, 13}}, {{10, 10}, {13, 13}}},
        {"rect 100 x 2", ShapeKind::rect, {{110, 12}}, {}},
        {"rect follows the pointer", ShapeKind::rect, {{60, 60}, {30, 20}}, {{10, 10}, {30, 20}}},
        {"ellipse drawn up and left", ShapeKind::ellipse, {{7, 7}}, {{10, 10}, {7, 7}}},
        {"ellipse 2 wide", ShapeKind::ellipse, {{12, 50}}, {}},
        {"pen without a move", ShapeKind::pen, {}, {}},
        {"pen moved 1 pixel", ShapeKind::pen, {{11, 10}}, {}},
        {"pen moved 2 pixels", ShapeKind::pen, {{11, 10}, {11, 11}}, {{10, 10}, {11, 11}}},
        {"pen, points outside the selection", ShapeKind::pen, {{-20, -5}, {-40, -5}}, {{10, 10}, {-20, -5}, {-40, -5}}},
        {"mosaic moved 2 pixels", ShapeKind::mosaic, {{10, 12}}, {{10, 10}, {10, 12}}},
    };
    select({50, 50, 200, 150});
    // Not the colour a fresh capture draws with, COLORS[0], so the check below shows that a shape
    // takes the model's current colour.
    model().color = COLORS[2];
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one selection, so the marks of the previous row must go before this row's
        // are counted.
        model().shapes.clear();
        model().tool = row.tool;
        draw({10, 10}, row.moves);
        ASSERT_EQ(model().shapes.size(), row.kept.isEmpty() ? 0 : 1);
        if (row.kept.isEmpty()) continue;
        const Shape& shape = *model().shapes.last();
        EXPECT_EQ(shape.kind, row.tool);
        EXPECT_EQ(shape.color, COLORS[2]);
        EXPECT_EQ(shape.pts, row.kept);
    }
    EXPECT_EQ(model().sel(), QRect(50, 50, 200, 150)) << "drawing never moves the selection";
}

TEST_F(OverlayTest, EscapeKey) {
    struct Row {
        const char* name;
        bool shortcuts;
        bool drawing;
        bool quits;
    };
    const Row rows[] = {
        {"shortcuts on, drawing: the capture ends", true, true, true},
        {"shortcuts off, drawing: only the shape goes", false, true, false},
        {"shortcuts off, not drawing: the capture ends", false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();  // a quit closes the overlay
        select({50, 50, 200, 150});
        // With the shortcuts disabled the key reaches the overlay's own key handling, which gives
        // up a shape in progress before it would end the capture.
        enable_shortcuts(row.shortcuts);
        // The button stays down after the move, so Escape arrives in the middle of the stroke.
        if (row.drawing) {
            model().tool = ShapeKind::pen;
            press({60, 60});
            move({70, 70});
        }
        const bool quits = requests_quit([&] { QTest::keyClick(&overlay(), Qt::Key_Escape); });
        EXPECT_EQ(quits, row.quits);
        if (quits) continue;
        release({80, 80});  // the stroke was dropped: its release keeps nothing
        EXPECT_TRUE(model().shapes.isEmpty());
        EXPECT_EQ(model().sel(), QRect(50, 50, 200, 150));
    }
}

// Return or Ctrl+S keyed in while the button is still held (a touchpad's drag lock holds it for a while):
// the gesture ends as its release would, so that the copy has the rectangle the overlay shows and the save
// dialog, which takes the release, leaves nothing following the pointer when the capture comes back.
TEST_F(OverlayTest, CopyKeyedInMidShapeTakesTheShape) {
    select({50, 50, 200, 150});
    model().tool = ShapeKind::rect;
    press({60, 60});
    move({110, 90});
    // The key goes through the window so that the shortcut can take it, and the loop runs on until
    // the copy's delayed quit has come, so that it does not reach the next test.
    EXPECT_TRUE(quits_eventually([&] { type_key(Qt::Key_Return); }));
    ASSERT_EQ(model().shapes.size(), 1);
    // The press at (60,60) and the last move to (110,90), less the selection's origin (50,50),
    // give (10,10) and (60,40). No release was sent, so the key itself must have finished the
    // shape.
    EXPECT_EQ(model().shapes[0]->pts, (QVector<QPointF>{{10, 10}, {60, 40}}));
    const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(copied.size(), QSize(200, 150));
    // In the copied picture the rectangle spans x 10 to 60, so x = 35 at y = 10 is the middle of
    // its top edge, away from the corners.
    EXPECT_EQ(copied.pixel(35, 10), palette_rgb(COLORS[0])) << "the rectangle's top edge";
    EXPECT_EQ(copied.pixel(35, 25), test::position_pixel(85, 75)) << "inside it, the frozen screen";
}

TEST_F(OverlayTest, SaveKeyedInMidGestureLeavesNothingFollowingThePointer) {
    struct Row {
        const char* name;
        std::optional<ShapeKind> tool;
        QPoint press, to;            // overlay coordinates; the release goes to the save dialog
        QRect sel;                   // the selection afterwards
        QVector<QPointF> shape_pts;  // the one mark afterwards
    };
    const QRect sel(50, 50, 200, 150);
    // Moving the selection by (20,10) takes the text from (10,20) to (-10,10), which keeps its
    // place on the screen. Resizing by the bottom-right handle leaves the origin, and so the
    // text's point, alone. The press at (65,75) is (15,25) in the selection, on the text, so the
    // text is dragged by (30,10) to (40,30) although the pen is chosen. A new selection drops the
    // text.
    const Row rows[] = {
        {"drawing a rectangle", ShapeKind::rect, {60, 60}, {110, 90}, sel, {{10, 10}, {60, 40}}},
        {"drawing with the pen", ShapeKind::pen, {60, 60}, {110, 90}, sel, {{10, 10}, {60, 40}}},
        {"moving the selection", std::nullopt, {150, 150}, {170, 160}, sel.translated(20, 10), {{-10, 10}}},
        {"resizing the selection", std::nullopt, {249, 199}, {279, 219}, {50, 50, 230, 170}, {{10, 20}}},
        {"dragging a text", ShapeKind::pen, {65, 75}, {95, 85}, sel, {{40, 30}}},
        {"making a new selection", std::nullopt, {300, 220}, {380, 280}, {300, 220, 81, 61}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        select(sel);
        model().shapes = {make_shape(ShapeKind::text, {{10, 20}}, QStringLiteral("a text"))};
        model().tool = row.tool;
        press(row.press);
        move(row.to);
        bool dialog_seen = false;
        // The poll has to be running before the key is sent: the dialog runs its own event loop
        // inside that call, and only the timer can close it there. The returned timer is held
        // until the end of the row, as destroying it would stop the polling.
        const auto poll = when_dialog_opens([&](QFileDialog* dialog) {
            dialog_seen = true;
            // Rejecting writes no file and brings the capture back, which is the state the rest of
            // the row examines.
            dialog->reject();
        });
        type_key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(dialog_seen);
        // Back from the dialog, the button up: the pointer moves and presses again elsewhere.
        move({20, 280}, Qt::NoButton);
        EXPECT_EQ(model().sel(), row.sel);
        EXPECT_TRUE(toolbar() && toolbar()->isVisible()) << "the toolbar under the selection again";
        // The last mark is the new shape when one was drawn and otherwise the text placed before
        // the gesture. An empty list stands for a new selection, which has no marks.
        const QVector<QPointF> last_pts = model().shapes.isEmpty() ? QVector<QPointF>{} : model().shapes.last()->pts;
        EXPECT_EQ(last_pts, row.shape_pts);
    }
}

TEST_F(OverlayTest, UndoKey) {
    for (bool shortcuts : {true, false}) {
        SCOPED_TRACE(shortcuts ? "shortcuts on" : "shortcuts off");
        enable_shortcuts(shortcuts);
        const ShapePtr first = make_shape(ShapeKind::rect, {{10, 10}, {40, 40}});
        model().shapes = {first, make_shape(ShapeKind::pen, {{1, 1}, {5, 5}})};
        // Zero marks the time as untouched, so any later value shows that the undo counted as
        // activity.
        ctx().last_active = 0;
        QTest::keyClick(&overlay(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(model().shapes, QList<ShapePtr>{first});
        EXPECT_GT(ctx().last_active, 0);
    }
    model().shapes.clear();
    ctx().last_active = 0;
    overlay().on_undo();
    EXPECT_GT(ctx().last_active, 0) << "undo with nothing to undo still counts as activity";
}

TEST_F(OverlayTest, TextUnderThePointer) {
    select({50, 50, 200, 150});
    const ShapePtr earlier = make_shape(ShapeKind::text, {{10, 10}}, "earlier");
    // The two texts overlap, and the later one in the list lies on top: (25,18) is inside both, so
    // a press there has to pick this one.
    const ShapePtr later = make_shape(ShapeKind::text, {{20, 14}}, "later");
    model().shapes = {earlier, later};
    model().tool = ShapeKind::rect;  // a press on a text drags it whatever the tool

    move({50 + 25, 50 + 18}, Qt::NoButton);
    EXPECT_EQ(overlay().cursor().shape(), Qt::SizeAllCursor);
    // Inside the selection but on neither text, so the chosen tool decides the cursor again.
    move({50 + 150, 50 + 120}, Qt::NoButton);
    EXPECT_EQ(overlay().cursor().shape(), Qt::CrossCursor);

    press({50 + 25, 50 + 18});  // inside both boxes: the later text is dragged, nothing is drawn
    move({50 + 32, 50 + 22});
    // The text moves by the pointer's own distance, (25,18) to (32,22), which is (7,4), so (20,14)
    // becomes (27,18) and the text does not jump to the pointer.
    EXPECT_EQ(later->pts.first(), QPoint(27, 18));
    release({50 + 40, 50 + 40});  // the release position moves nothing
    EXPECT_EQ(later->pts.first(), QPoint(27, 18));
    move({50 + 60, 50 + 60}, Qt::NoButton);
    EXPECT_EQ(later->pts.first(), QPoint(27, 18)) << "the drag ended with the release";
    EXPECT_EQ(earlier->pts.first(), QPoint(10, 10));
    EXPECT_EQ(model().shapes.size(), 2);
}

TEST_F(OverlayTest, PressesAreActivityMovesAreNot) {
    select({50, 50, 200, 150});
    // Reset after select(), whose own presses count as activity.
    ctx().last_active = 0;
    move({120, 120}, Qt::NoButton);
    // A move that reports the left button held without a press before it must not begin a gesture;
    // the selection check at the end covers this too.
    move({130, 120}, Qt::LeftButton);
    release({130, 120});
    EXPECT_EQ(ctx().last_active, 0);
    press({120, 120}, Qt::MiddleButton);
    EXPECT_GT(ctx().last_active, 0);
    EXPECT_EQ(model().sel(), QRect(50, 50, 200, 150)) << "other buttons do nothing more";
}

// The picture on a white frozen desktop: dimmed outside the selection, bright inside, a border on the
// selection's outermost pixels, handles on its corners, the size label above or inside.
class OverlayPaintTest : public OverlayTest {
protected:
    // On white every expected colour is a single value: 255 inside the selection and 150 where it
    // is dimmed. The override takes effect because the capture is made in SetUp(), after the test
    // object is fully constructed.
    QImage frozen() override { return test::white_image(400, 300); }
};

TEST_F(OverlayPaintTest, SelectionFrame) {
    const QRgb accent = qRgb(42, 169, 255), bright = qRgb(255, 255, 255);
    // White dimmed to 150/255 is a grey of 150, give or take one for rounding; equal red and blue
    // tell it from the blue accent of the border.
    const auto dimmed = [](QRgb c) { return qAbs(qRed(c) - 150) <= 1 && qRed(c) == qBlue(c); };
    const auto label = [](QRgb c) { return qRed(c) < 70 && qRed(c) == qBlue(c); };

    struct Row {
        QRect sel;
        int label_top;
    };
    // The label sits 24 pixels above the selection while there is room. With the selection's top
    // at 29 it starts at 5; one pixel higher it would start at 4, so it goes inside instead, 6
    // below the top, at 34. The two rows lie on either side of that limit.
    for (const Row& row : {Row{{60, 29, 200, 150}, 29 - 24}, Row{{60, 28, 200, 150}, 28 + 6}}) {
        SCOPED_TRACE(row.sel.top());
        select(row.sel);
        const QImage img = overlay().grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect s = row.sel;
        // Halfway down, the left and right edges are clear of the corner handles and the label, so
        // these samples meet the border alone.
        const int mid = s.center().y();
        EXPECT_TRUE(dimmed(img.pixel(5, 295)));
        EXPECT_EQ(img.pixel(s.center()), bright);
        EXPECT_EQ(img.pixel(s.left(), mid), accent);
        EXPECT_EQ(img.pixel(s.right(), mid), accent);
        EXPECT_TRUE(dimmed(img.pixel(s.right() + 1, mid)));
        EXPECT_EQ(img.pixel(s.left() + 1, mid), bright);
        // A handle reaches 2 pixels beyond its corner; the sample 3 pixels out is dimmed desktop
        // again.
        EXPECT_EQ(img.pixel(s.bottomRight() + QPoint(2, 2)), accent);
        EXPECT_EQ(img.pixel(s.topRight() + QPoint(2, -2)), accent);
        EXPECT_TRUE(dimmed(img.pixel(s.bottomRight() + QPoint(3, 3))));
        // One sample inside the label and one beyond each end of it fix its place: with its top at
        // 5 the rows read are 15, 3 and 26, and the last is still above the selection.
        EXPECT_TRUE(label(img.pixel(s.left() + 2, row.label_top + 10)));
        EXPECT_FALSE(label(img.pixel(s.left() + 2, row.label_top - 2)));
        EXPECT_FALSE(label(img.pixel(s.left() + 2, row.label_top + 21)));
    }
}

TEST_F(OverlayPaintTest, ShapesOnTheSelectionButNotTheOneBeingEdited) {
    select({50, 50, 200, 150});
    const ShapePtr edited = make_shape(ShapeKind::rect, {{10, 10}, {40, 40}});
    model().shapes = {edited, make_shape(ShapeKind::rect, {{60, 10}, {90, 40}})};
    model()._editing_shape = edited;  // its editor shows it instead
    model().tool = ShapeKind::rect;
    // No release follows, so the picture is taken while this rectangle is still being drawn and
    // shows whether an unfinished shape is painted too.
    press({50 + 10, 50 + 60});  // a rectangle in progress
    move({50 + 40, 50 + 90});
    const QImage img = overlay().grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb red = palette_rgb(COLORS[0]);
    // Each sample lies halfway down the left edge of one rectangle: the edited one at x = 10
    // leaves the desktop white, the finished one at x = 60 and the one in progress at x = 10,
    // lower down, are red.
    EXPECT_EQ(img.pixel(50 + 10, 50 + 25), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(50 + 60, 50 + 25), red);
    EXPECT_EQ(img.pixel(50 + 10, 50 + 75), red);
}

}  // namespace
}  // namespace lumicrop
