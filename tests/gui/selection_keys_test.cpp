// The selection's keys, driven with synthetic key events: arrows nudge it by one physical pixel at every
// scale, Shift+arrows move its right and bottom edges, and the marks stay where they are on the frozen
// image; Ctrl+Y and Ctrl+Shift+Z redo what undo took away, and in an open text redo the typing.
#include <gtest/gtest.h>

#include "overlay_fixture.h"

namespace lumicrop {
namespace {

using test::OverlayTest;

class SelectionKeysTest : public OverlayTest {
protected:
    // Where each mark is on its screen: its points less nothing of the selection's corner.
    std::vector<QVector<QPointF>> marks_on_screen() {
        std::vector<QVector<QPointF>> marks;
        const QPointF corner = model().sel_local().topLeft();
        for (const QList<ShapePtr>* list : {&model().shapes, &model().undone}) {
            for (const ShapePtr& shape : *list) {
                QVector<QPointF> at;
                for (const QPointF& p : shape->pts) at.append(p + corner);
                marks.push_back(at);
            }
        }
        return marks;
    }
    // A rectangle and a pen stroke, drawn with their tools; then no tool.
    void draw_marks() {
        click(button("btn_rect"));
        draw({10, 10}, {{40, 30}});
        click(button("btn_pen"));
        draw({20, 50}, {{30, 56}, {61, 40}, {70, 45}});
        click(button("btn_pen"));
        ASSERT_EQ(model().shapes.size(), 2);
    }
    bool undo_enabled() { return button("btn_undo")->isEnabled(); }
};

struct NudgeRow {
    const char* name;
    double scale;
    QRect sel;  // dragged, logical
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QRect phys;  // current_rect_phys after the key
};

TEST_F(SelectionKeysTest, ArrowsNudgeByOnePhysicalPixel) {
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier;
    // The desktop is 400 x 300 logical pixels.
    const NudgeRow rows[] = {
        {"left", 1, {50, 50, 200, 150}, Qt::Key_Left, none, {49, 50, 200, 150}},
        {"right", 1, {50, 50, 200, 150}, Qt::Key_Right, none, {51, 50, 200, 150}},
        {"up", 1, {50, 50, 200, 150}, Qt::Key_Up, none, {50, 49, 200, 150}},
        {"down", 1, {50, 50, 200, 150}, Qt::Key_Down, none, {50, 51, 200, 150}},
        {"keypad arrow", 1, {50, 50, 200, 150}, Qt::Key_Left, Qt::KeypadModifier, {49, 50, 200, 150}},
        {"Shift+Right grows", 1, {50, 50, 200, 150}, Qt::Key_Right, shift, {50, 50, 201, 150}},
        {"Shift+Down grows", 1, {50, 50, 200, 150}, Qt::Key_Down, shift, {50, 50, 200, 151}},
        {"Shift+Left shrinks", 1, {50, 50, 200, 150}, Qt::Key_Left, shift, {50, 50, 199, 150}},
        {"Shift+Up shrinks", 1, {50, 50, 200, 150}, Qt::Key_Up, shift, {50, 50, 200, 149}},
        {"Ctrl+arrow does nothing", 1, {50, 50, 200, 150}, Qt::Key_Left, Qt::ControlModifier, {50, 50, 200, 150}},
        // 200 %: one physical pixel is half a logical one.
        {"200 % right", 2, {50, 50, 100, 75}, Qt::Key_Right, none, {101, 100, 200, 150}},
        {"200 % up", 2, {50, 50, 100, 75}, Qt::Key_Up, none, {100, 99, 200, 150}},
        {"200 % Shift+Right", 2, {50, 50, 100, 75}, Qt::Key_Right, shift, {100, 100, 201, 150}},
        {"200 % Shift+Up", 2, {50, 50, 100, 75}, Qt::Key_Up, shift, {100, 100, 200, 149}},
        // Where it may reach: the screen's edges.
        {"at the left edge", 1, {0, 0, 100, 100}, Qt::Key_Left, none, {0, 0, 100, 100}},
        {"at the top edge", 1, {0, 0, 100, 100}, Qt::Key_Up, none, {0, 0, 100, 100}},
        {"at the right edge", 1, {300, 200, 100, 100}, Qt::Key_Right, none, {300, 200, 100, 100}},
        {"at the bottom edge", 1, {300, 200, 100, 100}, Qt::Key_Down, none, {300, 200, 100, 100}},
        {"grown at the right edge", 1, {300, 200, 100, 100}, Qt::Key_Right, shift, {300, 200, 100, 100}},
        {"200 % at the right edge", 2, {300, 200, 100, 100}, Qt::Key_Right, none, {600, 400, 200, 200}},
        {"200 % at the left edge", 2, {0, 0, 100, 100}, Qt::Key_Left, none, {0, 0, 200, 200}},
        // The least selection a drag keeps: 4 x 4 logical pixels.
        {"4 wide stays", 1, {50, 50, 4, 4}, Qt::Key_Left, shift, {50, 50, 4, 4}},
        {"4 high stays", 1, {50, 50, 4, 4}, Qt::Key_Up, shift, {50, 50, 4, 4}},
        {"200 %: 8 physical wide stays", 2, {50, 50, 4, 4}, Qt::Key_Left, shift, {100, 100, 8, 8}},
        {"200 %: 8 physical grows", 2, {50, 50, 4, 4}, Qt::Key_Right, shift, {100, 100, 9, 8}},
    };
    for (const NudgeRow& row : rows) {
        SCOPED_TRACE(row.name);
        start(row.scale);
        select(row.sel);
        ctx().last_active = 0;
        type_key(row.key, row.modifiers);
        EXPECT_EQ(current_rect_phys(model()), row.phys);
        EXPECT_GT(ctx().last_active, 0) << "a nudge is activity";
    }
}

// The toolbar follows the selection's right and bottom edges (on a desktop wide enough for it to line up).
class ToolbarFollowsTest : public SelectionKeysTest {
protected:
    QSize desktop() override { return {1200, 800}; }
};

TEST_F(ToolbarFollowsTest, UnderTheNudgedSelection) {
    struct Row {
        const char* name;
        double scale;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        QPoint moved;  // the toolbar, logical pixels
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier;
    const Row rows[] = {
        {"right", 1, {{Qt::Key_Right, none}}, {1, 0}},
        {"up", 1, {{Qt::Key_Up, none}}, {0, -1}},
        {"Shift+Right", 1, {{Qt::Key_Right, shift}}, {1, 0}},
        {"Shift+Down", 1, {{Qt::Key_Down, shift}}, {0, 1}},
        {"200 %: two physical pixels down", 2, {{Qt::Key_Down, none}, {Qt::Key_Down, none}}, {0, 1}},
        {"200 %: two physical pixels narrower", 2, {{Qt::Key_Left, shift}, {Qt::Key_Left, shift}}, {-1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start(row.scale);
        select({600, 300, 200, 150});
        const QPoint before = toolbar()->pos();
        for (const auto& [key, modifiers] : row.keys) type_key(key, modifiers);
        EXPECT_EQ(toolbar()->pos(), before + row.moved);
        EXPECT_TRUE(toolbar()->isVisible());
    }
}

// Two nudges at 200 % make one logical pixel; the logical rectangle between them lies between pixels.
TEST_F(SelectionKeysTest, HalfLogicalPixelsAt200Percent) {
    start(2);
    select({50, 50, 100, 75});
    type_key(Qt::Key_Right);
    EXPECT_EQ(model().sel_local(), QRectF(50.5, 50, 100, 75));
    // Windows placed around it (the long capture's frame) leave every pixel of it free.
    EXPECT_EQ(to_qrect(selection_on(model(), 0)), QRect(50, 50, 101, 75));
    type_key(Qt::Key_Right);
    EXPECT_EQ(model().sel_local(), QRectF(51, 50, 100, 75));
    EXPECT_EQ(model().sel(), QRect(51, 50, 100, 75));
    type_key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(current_rect_phys(model()), QRect(102, 100, 200, 151));
}

// Whatever the scale, a nudge leaves every mark where it was on the frozen image: the copy after it is the
// copy before it shifted by the nudge, marks and all, pixel for pixel.
TEST_F(SelectionKeysTest, MarksStayPutInTheCopy) {
    struct Row {
        const char* name;
        double scale;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QPoint shift;  // of the selection's corner, image pixels
    };
    const Row rows[] = {
        {"100 % left", 1, Qt::Key_Left, Qt::NoModifier, {-1, 0}},
        {"100 % down", 1, Qt::Key_Down, Qt::NoModifier, {0, 1}},
        {"200 % right", 2, Qt::Key_Right, Qt::NoModifier, {1, 0}},
        {"200 % up", 2, Qt::Key_Up, Qt::NoModifier, {0, -1}},
        {"200 % Shift+Right", 2, Qt::Key_Right, Qt::ShiftModifier, {0, 0}},
        {"200 % Shift+Up", 2, Qt::Key_Up, Qt::ShiftModifier, {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start(row.scale);
        select({50, 50, 100, 75});
        draw_marks();
        const auto marks = marks_on_screen();
        const QImage before = output_image(model());
        type_key(row.key, row.modifiers);
        const QImage after = output_image(model());
        EXPECT_EQ(marks_on_screen(), marks);
        // The part both copies show: the same pixels of the frozen image, marked the same.
        const QRect common = QRect(QPoint(0, 0), before.size()).intersected(QRect(row.shift, after.size()));
        ASSERT_FALSE(common.isEmpty());
        EXPECT_TRUE(after.copy(common.translated(-row.shift)) == before.copy(common));
        // And the marks are there: the frozen image alone would differ.
        EXPECT_FALSE(after == model().img.copy(current_rect_phys(model())));
    }
}

// The keys act on a selection at rest only.
TEST_F(SelectionKeysTest, NoNudgeWhileSomethingElseIsUnderWay) {
    type_key(Qt::Key_Left);  // no selection: nothing, and no failure
    EXPECT_FALSE(model().sel_phys.isValid());

    const QRect sel(50, 50, 200, 150);
    select(sel);
    click(button("btn_rect"));
    press(sel.topLeft() + QPoint(10, 10));  // drawing
    move(sel.topLeft() + QPoint(40, 40));
    type_key(Qt::Key_Right);
    EXPECT_EQ(current_rect_phys(model()), sel);
    release(sel.topLeft() + QPoint(40, 40));
    EXPECT_EQ(model().shapes.size(), 1);

    click(button("btn_text"));
    press(sel.topLeft() + QPoint(100, 100));
    release(sel.topLeft() + QPoint(100, 100));
    ASSERT_NE(editor(), nullptr);
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) type_key(key);
    EXPECT_EQ(current_rect_phys(model()), sel) << "the arrows are the editor's while a text is typed";

    click(button("btn_text"));  // no tool: a press inside moves the selection
    press(sel.topLeft() + QPoint(150, 120));
    move(sel.topLeft() + QPoint(151, 120));
    type_key(Qt::Key_Down);
    EXPECT_EQ(current_rect_phys(model()), sel.translated(1, 0)) << "only the pointer moves it meanwhile";
    release(sel.topLeft() + QPoint(151, 120));
    type_key(Qt::Key_Down);
    EXPECT_EQ(current_rect_phys(model()), sel.translated(1, 1));
}

// Every screen's window takes the keys: a selection on the second screen nudged there.
TEST_F(SelectionKeysTest, KeysOnAnotherScreensWindow) {
    capture.reset();
    capture = std::make_unique<test::FakeCapture>(
        test::position_image(1200, 600),
        std::vector<ScreenRow>{{"LEFT", {0, 0, 400, 300}, {0, 0, 400, 300}, 1.0},
                               {"RIGHT", {400, 0, 400, 300}, {400, 0, 800, 600}, 2.0}});
    overlay().show();
    overlay().install_shortcuts();
    ASSERT_EQ(overlay().views().size(), 2);
    QWidget* right = overlay().views()[1];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(right));
    const auto on_right = [right](QEvent::Type type, QPoint pos, Qt::MouseButtons held) {
        QMouseEvent event(type, pos, right->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          held, Qt::NoModifier);
        QApplication::sendEvent(right, &event);
    };
    on_right(QEvent::MouseButtonPress, {20, 30}, Qt::LeftButton);
    on_right(QEvent::MouseMove, {119, 79}, Qt::LeftButton);
    on_right(QEvent::MouseButtonRelease, {119, 79}, Qt::NoButton);
    ASSERT_EQ(model().sel_screen, 1);
    ASSERT_EQ(current_rect_phys(model()), QRect(440, 60, 200, 100));
    QTest::keyClick(right, Qt::Key_Left);
    EXPECT_EQ(current_rect_phys(model()), QRect(439, 60, 200, 100));
    QTest::keyClick(right, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(current_rect_phys(model()), QRect(439, 60, 200, 101));
}

// A window's exact rectangle, as the window list gives it: kept to the pixel at any scale, cut to where the
// selection may reach, and a new selection: the marks and what could be redone go.
TEST_F(SelectionKeysTest, ImageRectangleSelectedExactly) {
    start(2);
    select({50, 50, 100, 75});
    draw_marks();
    overlay().on_undo();
    ASSERT_EQ(model().undone.size(), 1);
    model().select_image_rect(0, {101, 51, 33, 17});
    EXPECT_EQ(current_rect_phys(model()), QRect(101, 51, 33, 17));
    EXPECT_EQ(model().sel_local(), QRectF(50.5, 25.5, 16.5, 8.5));
    EXPECT_TRUE(model().shapes.isEmpty());
    EXPECT_TRUE(model().undone.isEmpty());
    model().select_image_rect(0, {-7, 590, 100, 100});
    EXPECT_EQ(current_rect_phys(model()), QRect(0, 590, 93, 10));
}

struct RedoKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
const RedoKey REDO_KEYS[] = {
    {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier},
    {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
};

TEST_F(SelectionKeysTest, RedoBringsBackWhatUndoTookAway) {
    for (const RedoKey& redo : REDO_KEYS) {
        for (bool shortcuts : {true, false}) {
            SCOPED_TRACE(std::string(redo.name) + (shortcuts ? ", shortcuts on" : ", shortcuts off"));
            start();
            select({50, 50, 200, 150});
            enable_shortcuts(shortcuts);
            draw_marks();
            const QList<ShapePtr> drawn = model().shapes;
            type_key(Qt::Key_Z, Qt::ControlModifier);
            type_key(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(model().shapes.isEmpty());
            EXPECT_FALSE(undo_enabled());
            ctx().last_active = 0;
            type_key(redo.key, redo.modifiers);
            EXPECT_EQ(model().shapes, QList<ShapePtr>{drawn[0]}) << "the same record, the one undone last";
            EXPECT_TRUE(undo_enabled());
            EXPECT_GT(ctx().last_active, 0);
            type_key(redo.key, redo.modifiers);
            EXPECT_EQ(model().shapes, drawn);
            ctx().last_active = 0;
            type_key(redo.key, redo.modifiers);  // nothing left to redo
            EXPECT_EQ(model().shapes, drawn);
            EXPECT_GT(ctx().last_active, 0) << "redo with nothing to redo still counts as activity";
            type_key(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(model().shapes, QList<ShapePtr>{drawn[0]}) << "Ctrl+Z still undoes";
        }
    }
}

TEST_F(SelectionKeysTest, ANewMarkClearsWhatCouldBeRedone) {
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "a text put down" : "a shape");
        start();
        select({50, 50, 200, 150});
        draw_marks();
        const ShapePtr first = model().shapes[0];
        type_key(Qt::Key_Z, Qt::ControlModifier);
        if (text) {
            click(button("btn_text"));
            draw({100, 100}, {});
            ASSERT_NE(editor(), nullptr);
            QTest::keyClicks(editor(), "new");
            click(button("btn_pen"));
            draw({190, 140}, {});  // a click elsewhere puts it down (and a pen dot is dropped)
        } else {
            click(button("btn_ellipse"));
            draw({100, 100}, {{140, 130}});
        }
        ASSERT_EQ(model().shapes.size(), 2);
        const ShapePtr added = model().shapes[1];
        EXPECT_EQ(added->kind, text ? ShapeKind::text : ShapeKind::ellipse);
        type_key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(model().shapes, (QList<ShapePtr>{first, added}));
    }
}

TEST_F(SelectionKeysTest, ANewSelectionDropsWhatCouldBeRedone) {
    select({50, 50, 200, 150});
    draw_marks();
    type_key(Qt::Key_Z, Qt::ControlModifier);
    press({300, 280}, Qt::RightButton);  // cleared
    EXPECT_TRUE(model().undone.isEmpty());
    select({60, 60, 200, 150});
    type_key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(model().shapes.isEmpty());

    draw_marks();
    type_key(Qt::Key_Z, Qt::ControlModifier);
    drag({5, 5}, {100, 100});  // a drag outside, no tool: a new selection
    type_key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(model().shapes.isEmpty());
}

// An undone mark moves with the selection as the kept ones do: redone after a nudge, it is where it was.
TEST_F(SelectionKeysTest, RedoneAfterANudgeWhereItWas) {
    start(2);
    select({50, 50, 100, 75});
    draw_marks();
    const auto marks = marks_on_screen();
    type_key(Qt::Key_Z, Qt::ControlModifier);
    type_key(Qt::Key_Right);
    type_key(Qt::Key_Down);
    type_key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(model().shapes.size(), 2);
    EXPECT_EQ(marks_on_screen(), marks);
}

// While a text is open the redo keys are the editor's, as Ctrl+Z is: they redo typing, not marks.
TEST_F(SelectionKeysTest, RedoKeysInAnOpenText) {
    for (const RedoKey& redo : REDO_KEYS) {
        SCOPED_TRACE(redo.name);
        start();
        select({50, 50, 200, 150});
        draw_marks();
        type_key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(model().shapes.size(), 1);
        click(button("btn_text"));
        press({150, 150});
        release({150, 150});
        TextEdit* e = editor();
        ASSERT_NE(e, nullptr);
        QTest::keyClicks(e, "abc");
        type_key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_NE(e->text(), "abc");
        type_key(redo.key, redo.modifiers);
        EXPECT_EQ(e->text(), "abc");
        EXPECT_EQ(model().shapes.size(), 1) << "the undone mark stays undone";
        EXPECT_EQ(model().undone.size(), 1);
        EXPECT_EQ(editor(), e) << "the text stays open";
    }
}

}  // namespace
}  // namespace lumicrop
