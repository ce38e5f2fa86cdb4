// In-place text editing driven with synthetic clicks, keys and input-method events: texts placed,
// committed, reopened, changed, deleted and thrown away, and where the keys go meanwhile.
#include "capture/text_edit.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QInputMethodEvent>
#include <QTextCharFormat>

#include "overlay_fixture.h"

namespace lumicrop {
namespace {

using test::make_shape;
using test::OverlayTest;

const QRect SEL(50, 50, 200, 150);

class TextEditTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        select(SEL);
    }
    // A click at a point in selection coordinates.
    void click_at(const QPoint& rel) {
        press(SEL.topLeft() + rel);
        release(SEL.topLeft() + rel);
    }
    // Opens an editor for a new text at `rel` with the text tool.
    TextEdit* open_new(const QPoint& rel) {
        if (model().tool != ShapeKind::text) click(button("btn_text"));
        click_at(rel);
        TextEdit* e = editor();
        EXPECT_NE(e, nullptr);
        return e;
    }
    // Commits the open editor with a press elsewhere that does nothing else: the pen tool draws a
    // single point there, which is dropped.
    void commit_by_clicking_elsewhere() {
        if (model().tool != ShapeKind::pen) click(button("btn_pen"));
        click_at({190, 140});
        EXPECT_EQ(editor(), nullptr);
    }
    // A text record made the way the user makes it, in `color`: typed at `rel` and committed.
    ShapePtr committed_text(const QPoint& rel, const QString& text, PaletteColor color) {
        click(color_button(color));
        QTest::keyClicks(open_new(rel), text);
        commit_by_clicking_elsewhere();
        EXPECT_FALSE(model().shapes.isEmpty());
        return model().shapes.isEmpty() ? nullptr : model().shapes.last();
    }
    // The overlay as shown, its editors on it.
    QImage shown() { return overlay().grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // How many pixels of `img` in `box` are about `color`: text in that colour, give or take its edges.
    static int pixels_like(const QImage& img, const QRect& box, QRgb color) {
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QRgb p = img.pixel(x, y);
                n += std::abs(qRed(p) - qRed(color)) <= 30 && std::abs(qGreen(p) - qGreen(color)) <= 30 &&
                     std::abs(qBlue(p) - qBlue(color)) <= 30;
            }
        return n;
    }
    // How much lighter `after` is than `before` at `at`: the three channels' gains together.
    static int lighter_by(const QImage& before, const QImage& after, const QPoint& at) {
        const QRgb a = before.pixel(at), b = after.pixel(at);
        return qRed(b) - qRed(a) + qGreen(b) - qGreen(a) + qBlue(b) - qBlue(a);
    }
    std::vector<std::string> committed_lines() {
        std::vector<std::string> lines;
        for (const std::string& m : log_messages())
            if (m.starts_with("text committed: ")) lines.push_back(m);
        return lines;
    }
};

TEST_F(TextEditTest, PlacedTypedAndCommittedByAClickElsewhere) {
    model().color = COLORS[3];
    const QImage without_editor = shown();
    TextEdit* e = open_new({100, 40});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->parentWidget(), &overlay()) << "a child of the overlay, not a window";
    EXPECT_EQ(e->pos(), SEL.topLeft() + QPoint(100, 40));
    EXPECT_EQ(e->color(), COLORS[3]);
    EXPECT_EQ(e->font().pixelSize(), TEXT_PX);
    EXPECT_EQ(e->height(), 30);
    EXPECT_GE(e->width(), 160);
    EXPECT_TRUE(e->hasFocus());
    EXPECT_FALSE(shortcuts_enabled()) << "while an editor is open its keys reach it first";

    QTest::keyClicks(e, "hello");
    // Seen as a faint light field with a dashed, lighter border over the screen, the text in its colour.
    const QImage with_editor = shown();
    const QRect field = e->geometry();
    const int veil = lighter_by(without_editor, with_editor, QPoint(field.right() - 10, field.center().y()));
    EXPECT_GT(veil, 10) << "the field is lighter than the screen under it";
    int dashes = 0, gaps = 0;
    for (int x = field.left() + 6; x < field.right() - 6; ++x) {
        const int lit = lighter_by(without_editor, with_editor, QPoint(x, field.top()));
        dashes += lit > 2 * veil;
        gaps += lit <= veil + 6;
    }
    EXPECT_GT(dashes, 20) << "the border is lighter than the field";
    EXPECT_GT(gaps, 20) << "and dashed";
    EXPECT_GT(pixels_like(with_editor, field, palette_rgb(COLORS[3])), 10) << "the text is green";
    EXPECT_EQ(pixels_like(with_editor, field, palette_rgb(COLORS[0])), 0);
    const int width = e->width();
    QTest::keyClicks(e, " and a much longer line than the field is wide");
    EXPECT_EQ(e->width(), width) << "the editor does not grow while typing";

    // The text tool stays: the click commits and opens a new, empty editor where it landed.
    click_at({20, 120});
    ASSERT_EQ(model().shapes.size(), 1);
    const Shape& text = *model().shapes[0];
    EXPECT_EQ(text.kind, ShapeKind::text);
    EXPECT_EQ(text.color, COLORS[3]);
    EXPECT_EQ(text.pts, QVector<QPointF>{QPointF(103, 45)});
    EXPECT_EQ(text.text, "hello and a much longer line than the field is wide");
    EXPECT_EQ(committed_lines(),
              std::vector<std::string>{"text committed: 'hello and a much longer line than the fi'"});
    TextEdit* next = editor();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, e);
    EXPECT_EQ(next->pos(), SEL.topLeft() + QPoint(20, 120));
    EXPECT_TRUE(next->text().isEmpty());
    EXPECT_TRUE(button("btn_undo")->isEnabled());
}

// A text begun near the screen's right or bottom edge: the editor moves in until it lies wholly on the
// screen, where what is typed can be seen, and the text goes where it stood in the editor.
TEST_F(TextEditTest, AnEditorNearTheScreensEdgeMovesOntoIt) {
    const QRect sel(100, 100, 300, 200);  // to the desktop's right and bottom edges
    select(sel);
    click(button("btn_text"));
    struct Row {
        const char* name;
        QPoint click;        // overlay coordinates
        bool right, bottom;  // at the screen's edge there
    };
    const Row rows[] = {
        {"well inside", {120, 130}, false, false},
        {"near the right edge", {380, 130}, true, false},
        {"near the bottom edge", {120, 290}, false, true},
        {"in the corner, off the handle", {390, 290}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model().drop_marks();
        press(row.click);
        release(row.click);
        TextEdit* e = editor();
        ASSERT_NE(e, nullptr);
        const QPoint expected(row.right ? overlay().width() - e->width() : row.click.x(),
                              row.bottom ? overlay().height() - e->height() : row.click.y());
        EXPECT_EQ(e->pos(), expected);
        QTest::keyClicks(e, "seen");
        press(sel.topLeft() + QPoint(20, 20));  // commits; then, with the text tool, opens another editor
        release(sel.topLeft() + QPoint(20, 20));
        ASSERT_EQ(model().shapes.size(), 1);
        EXPECT_EQ(model().shapes[0]->pts, QVector<QPointF>{QPointF(expected - sel.topLeft()) + QPointF(3, 5)});
        ASSERT_NE(editor(), nullptr);
        type_key(Qt::Key_Escape);  // that one goes
    }
}

// Near the edge between two screens the editor stays wholly on the screen it was opened on: the part
// beyond the edge would not be shown by either window.
TEST_F(TextEditTest, AnEditorNearAScreensEdgeStaysOnItsScreen) {
    capture.reset();
    capture = std::make_unique<test::FakeCapture>(
        test::position_image(800, 300), std::vector<ScreenRow>{{"LEFT", {0, 0, 400, 300}, {0, 0, 400, 300}, 1.0},
                                                               {"RIGHT", {400, 0, 400, 300}, {400, 0, 400, 300}, 1.0}});
    overlay().show();
    overlay().install_shortcuts();
    overlay().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&overlay()));
    select({300, 100, 200, 100});  // across the edge
    click(button("btn_text"));
    press({380, 150});
    release({380, 150});
    TextEdit* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->parentWidget(), &overlay());
    EXPECT_EQ(e->pos(), QPoint(400 - e->width(), 150));
    QTest::keyClicks(e, "seen");
    type_key(Qt::Key_Escape);
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(TextEditTest, BlankTextAddsNothing) {
    for (const char* blank : {"", "   ", "\t", "\u3000\u3000"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(blank)));
        TextEdit* e = open_new({30, 30});
        e->insert(QString::fromUtf8(blank));
        commit_by_clicking_elsewhere();
        EXPECT_TRUE(model().shapes.isEmpty());
        EXPECT_TRUE(committed_lines().empty());
        EXPECT_TRUE(shortcuts_enabled());
    }
}

TEST_F(TextEditTest, EscapeThrowsTheTextAwayAndNeverEndsTheCapture) {
    TextEdit* e = open_new({30, 30});
    QTest::keyClicks(e, "draft");
    EXPECT_FALSE(requests_quit([&] { type_key(Qt::Key_Escape); }));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(model().shapes.isEmpty());
    EXPECT_TRUE(committed_lines().empty());
    EXPECT_TRUE(shortcuts_enabled());
    // With the editor gone, Esc is the overlay's again.
    EXPECT_TRUE(requests_quit([&] { type_key(Qt::Key_Escape); }));
}

TEST_F(TextEditTest, ReturnCommitsAndThenCopies) {
    TextEdit* e = open_new({20, 30});
    QTest::keyClicks(e, "ok");
    EXPECT_TRUE(quits_eventually([&] { type_key(Qt::Key_Return); }));
    ASSERT_EQ(model().shapes.size(), 1);
    EXPECT_EQ(model().shapes[0]->text, "ok");
    // Offscreen there is no display to hand the clipboard over to, so the copy ends in the save folder;
    // the end-to-end suites check both ways.
    test::lines_in_order(
        log_messages(),
        {"text committed: 'ok'", "copy: sel=(50,50) 200x150 dpr=1.00 win=400x300 crop=(50,50) 200x150 shapes=1"});
    // The copy carries the text: red ink where it was typed, the frozen screen elsewhere.
    const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(copied.size(), SEL.size());
    const QRect box = text_bbox(*model().shapes[0]).toRect();
    int red = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) red += copied.pixel(x, y) == palette_rgb(COLORS[0]);
    EXPECT_GT(red, 10);
    EXPECT_EQ(copied.pixel(150, 120), test::position_pixel(200, 170));
}

TEST_F(TextEditTest, CtrlSInAnEditorCommitsAndSaves) {
    TextEdit* e = open_new({20, 30});
    QTest::keyClicks(e, "kept");
    bool dialog_seen = false;
    const auto poll = when_dialog_opens([&](QFileDialog* dialog) {
        dialog_seen = true;
        EXPECT_EQ(model().shapes.size(), 1) << "committed before the dialog";
        dialog->reject();
    });
    type_key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(dialog_seen);
    ASSERT_EQ(model().shapes.size(), 1);
    EXPECT_EQ(model().shapes[0]->text, "kept");
}

TEST_F(TextEditTest, CtrlZInAnEditorUndoesTypingNotShapes) {
    model().shapes = {make_shape(ShapeKind::rect, {{5, 5}, {40, 40}})};
    TextEdit* e = open_new({60, 60});
    QTest::keyClicks(e, "abc");
    type_key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(e->text(), "abc");
    EXPECT_EQ(model().shapes.size(), 1);
}

TEST_F(TextEditTest, RightPressDropsTheEditorAndTheSelection) {
    TextEdit* e = open_new({60, 60});
    QTest::keyClicks(e, "gone");
    press(SEL.center(), Qt::RightButton);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(model().shapes.isEmpty());
    EXPECT_TRUE(model().sel().isNull());
    EXPECT_TRUE(committed_lines().empty());
    EXPECT_TRUE(shortcuts_enabled());
}

// A click on a text (without dragging it) reopens it: in its own colour, filled and all selected, the
// record hidden from the live view meanwhile. Then a commit changes, keeps or deletes the same record.
TEST_F(TextEditTest, EditingAnExistingText) {
    struct Row {
        const char* name;
        std::function<void(TextEdit*)> edit;
        QString text;  // empty: the record is gone
    };
    const Row rows[] = {
        {"typing replaces it", [](TextEdit* e) { QTest::keyClicks(e, "new"); }, "new"},
        {"appended to",
         [](TextEdit* e) {
             QTest::keyClick(e, Qt::Key_End);
             QTest::keyClicks(e, "er");
         },
         "older"},
        {"emptied: deleted", [](TextEdit* e) { QTest::keyClick(e, Qt::Key_Backspace); }, ""},
        {"spaces only: deleted", [](TextEdit* e) { QTest::keyClicks(e, "  "); }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model().shapes.clear();
        const ShapePtr record = committed_text({30, 20}, "old", COLORS[1]);  // yellow, anchored at (33, 25)
        ASSERT_EQ(record->pts, QVector<QPointF>{QPointF(33, 25)});
        click(color_button(COLORS[0]));  // red now
        click(button("btn_rect"));       // a press on a text reopens it whatever the tool
        click_at({40, 30});
        TextEdit* e = editor();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->existing(), record);
        EXPECT_EQ(e->pos(), SEL.topLeft() + QPoint(30, 20)) << "the anchor less (3, 5)";
        EXPECT_EQ(e->color(), COLORS[1]) << "the record's own colour";
        EXPECT_EQ(e->text(), "old");
        EXPECT_EQ(e->selectedText(), "old");
        EXPECT_EQ(model()._editing_shape, record) << "shown in the editor only";
        EXPECT_FALSE(shortcuts_enabled());

        row.edit(e);
        commit_by_clicking_elsewhere();
        EXPECT_EQ(model()._editing_shape, nullptr);
        if (row.text.isEmpty()) {
            EXPECT_TRUE(model().shapes.isEmpty());
            EXPECT_FALSE(button("btn_undo")->isEnabled()) << "the only record went";
        } else {
            ASSERT_EQ(model().shapes.size(), 1);
            EXPECT_EQ(model().shapes[0], record) << "the same record, changed";
            EXPECT_EQ(record->text, row.text);
            EXPECT_EQ(record->color, COLORS[1]) << "an edited text keeps its colour";
            EXPECT_EQ(record->pts, QVector<QPointF>{QPointF(33, 25)});
        }
    }
}

TEST_F(TextEditTest, EscapeOnAnExistingTextLeavesItAsItWas) {
    const ShapePtr record = make_shape(ShapeKind::text, {{33, 25}}, "old", COLORS[1]);
    model().shapes = {record};
    click_at({40, 30});
    QTest::keyClicks(editor(), "changed");
    type_key(Qt::Key_Escape);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(model().shapes, QList<ShapePtr>{record});
    EXPECT_EQ(record->text, "old");
    EXPECT_EQ(model()._editing_shape, nullptr) << "shown again";
}

TEST_F(TextEditTest, AColourChosenWhileEditingIsForTheNextText) {
    TextEdit* e = open_new({20, 20});
    click(color_button(COLORS[2]));
    EXPECT_EQ(e->color(), COLORS[0]);
    QTest::keyClicks(e, "red");
    const QImage typing = shown();
    EXPECT_GT(pixels_like(typing, e->geometry(), palette_rgb(COLORS[0])), 10) << "typed in red";
    EXPECT_EQ(pixels_like(typing, e->geometry(), palette_rgb(COLORS[2])), 0) << "not in the new blue";
    commit_by_clicking_elsewhere();
    TextEdit* next = open_new({20, 80});
    EXPECT_EQ(next->color(), COLORS[2]);
    QTest::keyClicks(next, "blue");
    commit_by_clicking_elsewhere();
    ASSERT_EQ(model().shapes.size(), 2);
    EXPECT_EQ(model().shapes[0]->color, COLORS[0]);
    EXPECT_EQ(model().shapes[1]->color, COLORS[2]);
}

// The toolbar's undo stays usable while a text is edited; the record may go from under its editor.
TEST_F(TextEditTest, RecordUndoneWhileItsEditorIsOpen) {
    for (const bool blank : {false, true}) {
        SCOPED_TRACE(blank ? "then emptied" : "then typed");
        model().shapes.clear();
        const ShapePtr record = committed_text({30, 20}, "old", COLORS[4]);
        ASSERT_TRUE(button("btn_undo")->isEnabled());
        click_at({40, 30});
        ASSERT_NE(editor(), nullptr);
        click(button("btn_undo"));
        EXPECT_TRUE(model().shapes.isEmpty());
        QTest::keyClicks(editor(), blank ? " " : "again");
        commit_by_clicking_elsewhere();
        if (blank) {
            EXPECT_TRUE(model().shapes.isEmpty());
            continue;
        }
        ASSERT_EQ(model().shapes.size(), 1);
        EXPECT_NE(model().shapes[0], record) << "a new record";
        EXPECT_EQ(model().shapes[0]->text, "again") << "typed over the selected old text";
        EXPECT_EQ(model().shapes[0]->pts, QVector<QPointF>{QPointF(33, 25)}) << "at the same anchor";
        EXPECT_EQ(model().shapes[0]->color, COLORS[4]);
    }
}

// Typing through an input method: the text being composed shows in place but is not yet the text; the
// committed string is what the record keeps.
TEST_F(TextEditTest, InputMethodComposition) {
    TextEdit* e = open_new({20, 40});
    ASSERT_TRUE(e->testAttribute(Qt::WA_InputMethodEnabled));
    QTest::keyClicks(e, "A");
    const QImage before = e->grab().toImage();

    QInputMethodEvent composing(QStringLiteral("zhong"), {{QInputMethodEvent::Cursor, 5, 1, {}},
                                                          {QInputMethodEvent::TextFormat, 0, 5, QTextCharFormat()}});
    QApplication::sendEvent(e, &composing);
    EXPECT_EQ(e->text(), "A") << "composition is not text yet";
    const QImage composed = e->grab().toImage();
    ASSERT_EQ(composed.size(), before.size());
    // The composition shows right of the "A", inside the field.
    int changed = 0;
    for (int y = 0; y < composed.height(); ++y)
        for (int x = 0; x < composed.width(); ++x) changed += composed.pixel(x, y) != before.pixel(x, y);
    EXPECT_GT(changed, 20) << "the text being composed is not shown";

    QInputMethodEvent done(QString(), {});
    done.setCommitString(QString::fromUtf8("中文"));
    QApplication::sendEvent(e, &done);
    EXPECT_EQ(e->text(), QString::fromUtf8("A中文"));
    // Another word, composed and committed in one go, as some input methods do.
    QInputMethodEvent again(QString(), {});
    again.setCommitString(QString::fromUtf8("标注"));
    QApplication::sendEvent(e, &again);

    commit_by_clicking_elsewhere();
    ASSERT_EQ(model().shapes.size(), 1);
    EXPECT_EQ(model().shapes[0]->text, QString::fromUtf8("A中文标注"));
    EXPECT_EQ(committed_lines(), std::vector<std::string>{"text committed: 'A中文标注'"});
}

// Typing is work on the capture: each key and each input-method event in the editor restarts the idle
// clock, so that a slow typist is not taken for someone who left.
TEST_F(TextEditTest, KeysAndInputMethodEventsAreActivity) {
    TextEdit* e = open_new({20, 40});
    QInputMethodEvent composing(QStringLiteral("zh"), {});
    QInputMethodEvent committing(QString(), {});
    committing.setCommitString(QString::fromUtf8("中"));
    const struct {
        const char* name;
        std::function<void()> act;
    } inputs[] = {
        {"a letter", [&] { QTest::keyClick(e, Qt::Key_A); }},
        {"backspace", [&] { QTest::keyClick(e, Qt::Key_Backspace); }},
        {"a composition", [&] { QApplication::sendEvent(e, &composing); }},
        {"a committed word", [&] { QApplication::sendEvent(e, &committing); }},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        ctx().last_active = 0;
        input.act();
        EXPECT_GT(ctx().last_active, 0);
    }
    EXPECT_EQ(e->text(), QString::fromUtf8("中"));
}

TEST(TextLogLine, QuotedAndCut) {
    const struct {
        const char* name;
        QString text;
        QString logged;
    } rows[] = {
        {"plain", "hello", "'hello'"},
        {"Chinese as it is", QString::fromUtf8("中文 标注"), QString::fromUtf8("'中文 标注'")},
        {"quotes and backslashes escaped", "it's a\\b \"x\"", "'it\\'s a\\\\b \"x\"'"},
        {"one line whatever it holds", "a\nb\tc\r\x01", "'a\\nb\\tc\\r\\x01'"},
        {"40 characters", QString(40, 'x'), "'" + QString(40, 'x') + "'"},
        {"41: the first 40", QString(40, 'x') + "y", "'" + QString(40, 'x') + "'"},
        {"40 Chinese characters and more", QString(45, QChar(0x4E2D)), "'" + QString(40, QChar(0x4E2D)) + "'"},
        // Counted by character: a character outside the basic plane is never cut in half.
        {"beyond the basic plane", QString(39, 'x') + QString::fromUtf8("😀😀"),
         "'" + QString(39, 'x') + QString::fromUtf8("😀") + "'"},
    };
    for (const auto& row : rows) EXPECT_EQ(quoted_for_log(row.text), row.logged) << row.name;
}

}  // namespace
}  // namespace lumicrop
