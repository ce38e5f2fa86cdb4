// The annotation toolbar driven with synthetic clicks: tools and colours ticked in the model, undo
// enabling, the actions, its place under the selection, and its drawn icons.
#include "capture/toolbar.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QWindow>

#include "capture/icons.h"
#include "overlay_fixture.h"

namespace lumicrop {
namespace {

using test::make_shape;
using test::OverlayTest;

const QStringList TOOL_BUTTONS{"btn_rect", "btn_ellipse", "btn_pen", "btn_text", "btn_mosaic"};

class ToolbarTest : public OverlayTest {
protected:
    // The names of the ticked tool buttons, and of the ticked colours.
    QStringList ticked_tools() {
        QStringList names;
        for (const QString& name : TOOL_BUTTONS)
            if (button(name)->isChecked()) names << name;
        return names;
    }
    QList<PaletteColor> ticked_colors() {
        QList<PaletteColor> colors;
        for (PaletteColor color : COLORS)
            if (color_button(color)->isChecked()) colors << color;
        return colors;
    }
};

// The bar as it is drawn, one pixel per logical pixel.
QImage shown(QWidget* bar) { return bar->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A pixel of `button`'s own background: inside it, left of its centred icon, at half its height.
QPoint background_of(const QToolButton* button) {
    return button->geometry().topLeft() + QPoint(2, button->height() / 2);
}

const QRgb BAR = qRgb(0x25, 0x25, 0x26);
const QRgb BAR_BORDER = qRgb(0x45, 0x45, 0x45);
const QRgb TICKED = qRgb(0x0E, 0x63, 0x9C);
const QRgb HOVERED = qRgb(0x3A, 0x3D, 0x41);

TEST_F(ToolbarTest, MadeByTheFirstSelectionAndKeptAfterwards) {
    EXPECT_EQ(toolbar(), nullptr) << "no toolbar before a selection";
    select({50, 50, 200, 150});
    Toolbar* first = toolbar();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->parentWidget(), &overlay()) << "owned by the overlay, above it";
    EXPECT_TRUE(first->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(first->windowType(), Qt::Tool);
    EXPECT_FALSE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(first->testAttribute(Qt::WA_StyledBackground));
    EXPECT_EQ(ticked_colors(), QList<PaletteColor>{COLORS[0]}) << "the first colour starts ticked";
    EXPECT_TRUE(ticked_tools().isEmpty());

    press({120, 120});  // no tool: a new selection drag hides the bar
    EXPECT_FALSE(first->isVisible());
    move({300, 250});
    release({300, 250});
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(overlay().findChildren<Toolbar*>().size(), 1) << "shown again, never rebuilt";

    press({200, 200}, Qt::RightButton);  // clearing the selection hides it too
    EXPECT_FALSE(first->isVisible());
}

// Left to right as laid out: what each button is, its tooltip, whether it ticks, and its size.
TEST_F(ToolbarTest, ButtonsInOrder) {
    select({50, 50, 200, 150});
    struct Row {
        QString name;
        QString tooltip;
        bool tickable;
        QSize size;
    };
    const QString colour_tip = QString::fromUtf8("编辑颜色");
    const QSize big(32, 30), swatch(22, 30);
    const Row rows[] = {
        {"btn_rect", QString::fromUtf8("方框：拖拽画矩形（再点一次取消）"), true, big},
        {"btn_ellipse", QString::fromUtf8("圆圈：拖拽画椭圆"), true, big},
        {"btn_pen", QString::fromUtf8("画笔：自由绘制"), true, big},
        {"btn_text",
         QString::fromUtf8("文字：点击选区内位置直接输入（Enter 落定，Esc 取消）；点击已有文字可拖动/原地编辑"), true,
         big},
        {"btn_mosaic", QString::fromUtf8("马赛克：涂抹打码"), true, big},
        {"btn_undo", QString::fromUtf8("撤销上一步 (Ctrl+Z)"), false, big},
        {"btn_color_FF3B30", colour_tip, true, swatch},
        {"btn_color_FFCC00", colour_tip, true, swatch},
        {"btn_color_147DFA", colour_tip, true, swatch},
        {"btn_color_00C853", colour_tip, true, swatch},
        {"btn_color_FFFFFF", colour_tip, true, swatch},
        {"btn_done", QString::fromUtf8("完成并复制到剪贴板 (Enter)"), false, big},
        {"btn_save", QString::fromUtf8("保存到文件 (Ctrl+S)"), false, big},
        {"btn_scroll", QString::fromUtf8("长截图：手动滚动页面内容，侧边实时预览，点完成生成"), false, big},
        {"btn_quit", QString::fromUtf8("退出 (Esc)"), false, big},
    };
    QList<QToolButton*> laid_out = toolbar()->findChildren<QToolButton*>();
    std::sort(laid_out.begin(), laid_out.end(), [](QToolButton* a, QToolButton* b) { return a->x() < b->x(); });
    ASSERT_EQ(laid_out.size(), std::size(rows));
    EXPECT_EQ(toolbar()->size(), QSize(482, 36)) << "the size the end-to-end suites click by";
    const QImage bar = shown(toolbar());
    const QRect inside_border = toolbar()->rect().adjusted(1, 1, -1, -1);
    std::vector<int> gaps;  // between neighbours, left to right
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        QToolButton* b = laid_out[static_cast<qsizetype>(i)];
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(b->objectName(), row.name);
        EXPECT_EQ(b->toolTip(), row.tooltip);
        EXPECT_EQ(b->isCheckable(), row.tickable);
        EXPECT_EQ(b->size(), row.size);
        EXPECT_EQ(b->iconSize(), row.size == big ? QSize(24, 24) : QSize(16, 16));
        // Wholly on the bar, clear of its border, in one row with the bar's frame showing all round.
        const QRect r = b->geometry();
        EXPECT_TRUE(inside_border.contains(r.adjusted(-1, -1, 1, 1))) << r.x() << "," << r.y();
        EXPECT_EQ(r.top(), laid_out[0]->y());
        EXPECT_EQ(r.top() - inside_border.top(), inside_border.bottom() - r.bottom()) << "centred in height";
        // Its icon is drawn on it: light, green or coloured pixels in the middle of the button.
        int ink = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) ink += bar.pixel(x, y) != bar.pixel(background_of(b));
        EXPECT_GT(ink, 20) << "no icon shown";
        if (i > 0) gaps.push_back(r.left() - laid_out[static_cast<qsizetype>(i) - 1]->geometry().right() - 1);
    }
    EXPECT_EQ(laid_out.first()->x() - inside_border.left(), inside_border.right() - laid_out.last()->geometry().right())
        << "as much room on the left as on the right";
    // Apart, never touching; the groups further apart than the buttons in a group: after the tools (5),
    // after undo (6) and after the colours (11).
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        SCOPED_TRACE(rows[i + 1].name.toStdString());
        const bool between_groups = i + 1 == 5 || i + 1 == 6 || i + 1 == 11;
        EXPECT_GT(gaps[i], 0);
        if (between_groups) {
            EXPECT_GT(gaps[i], gaps[0]);
        } else {
            EXPECT_EQ(gaps[i], gaps[0]);
        }
    }
    // The window is cut to its rounded border: its corners show what lies below, not black squares.
    const QRegion shape = toolbar()->mask();
    const QRect all = toolbar()->rect();
    for (QPoint corner : {all.topLeft(), all.topRight(), all.bottomLeft(), all.bottomRight()})
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(shape.contains(QPoint(3, 3)) && shape.contains(QPoint(all.width() / 2, 0)));
    for (ShapeKind kind : {ShapeKind::rect, ShapeKind::ellipse, ShapeKind::pen, ShapeKind::text, ShapeKind::mosaic})
        EXPECT_EQ(button("btn_" + kind_key(kind))->property("tool").value<ShapeKind>(), kind);
    for (PaletteColor color : COLORS) EXPECT_EQ(color_button(color)->property("color").value<PaletteColor>(), color);
}

// What the bar looks like: dark with a lighter border, its buttons flat on it, the ticked ones blue and
// the one under the pointer lighter.
TEST_F(ToolbarTest, DrawnDarkWithTickedButtonsBlue) {
    select({50, 50, 200, 150});
    click(button("btn_pen"));
    const QImage bar = shown(toolbar());
    EXPECT_EQ(bar.pixel(bar.width() / 2, 0), BAR_BORDER) << "the top border";
    EXPECT_EQ(bar.pixel(bar.width() / 2, bar.height() - 1), BAR_BORDER) << "the bottom border";
    EXPECT_EQ(bar.pixel(2, bar.height() / 2), BAR) << "the margin, left";
    const QToolButton* undo = button("btn_undo");
    EXPECT_EQ(bar.pixel(undo->x() - 2, undo->y() + 2), BAR) << "between the groups";
    struct Row {
        const char* name;
        QRgb background;
    };
    const Row rows[] = {
        {"btn_rect", BAR},
        {"btn_pen", TICKED},
        {"btn_mosaic", BAR},
        {"btn_undo", BAR},
        {"btn_color_FF3B30", TICKED},
        {"btn_color_FFCC00", BAR},
        {"btn_color_FFFFFF", BAR},
        {"btn_done", BAR},
        {"btn_quit", BAR},
    };
    for (const Row& row : rows) EXPECT_EQ(bar.pixel(background_of(button(row.name))), row.background) << row.name;

    // The pointer over a button that is not ticked.
    QToolButton* save = button("btn_save");
    QTest::mouseMove(toolbar()->windowHandle(), save->geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->underMouse(); }, 2000));
    EXPECT_EQ(shown(toolbar()).pixel(background_of(save)), HOVERED);
}

TEST_F(ToolbarTest, ToolTicks) {
    struct Row {
        const char* name;
        QStringList clicks;
        std::optional<ShapeKind> tool;
        QStringList ticked;
    };
    const Row rows[] = {
        {"one tool", {"btn_rect"}, ShapeKind::rect, {"btn_rect"}},
        {"the same tool twice: no tool", {"btn_rect", "btn_rect"}, std::nullopt, {}},
        {"another tool: only it ticked", {"btn_rect", "btn_pen"}, ShapeKind::pen, {"btn_pen"}},
        {"every tool in turn",
         {"btn_rect", "btn_ellipse", "btn_pen", "btn_text", "btn_mosaic"},
         ShapeKind::mosaic,
         {"btn_mosaic"}},
        {"off and on again", {"btn_text", "btn_text", "btn_ellipse"}, ShapeKind::ellipse, {"btn_ellipse"}},
    };
    select({50, 50, 200, 150});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model().tool.reset();
        for (const QString& name : TOOL_BUTTONS) button(name)->setChecked(false);
        const std::size_t lines_before = log_messages().size();
        for (const QString& name : row.clicks) {
            ctx().last_active = 0;
            click(button(name));
            EXPECT_GT(ctx().last_active, 0) << "a click is activity";
        }
        EXPECT_EQ(model().tool, row.tool);
        EXPECT_EQ(ticked_tools(), row.ticked);
        // Every click logs the key of its button, switching off included.
        const std::vector<std::string> all = log_messages();
        const std::vector<std::string> logged(all.begin() + static_cast<std::ptrdiff_t>(lines_before), all.end());
        std::vector<std::string> expected;
        for (const QString& name : row.clicks) expected.push_back("tool selected: " + name.mid(4).toStdString());
        EXPECT_EQ(logged, expected);
        EXPECT_EQ(ticked_colors(), QList<PaletteColor>{COLORS[0]}) << "tools leave the colour alone";
    }
}

TEST_F(ToolbarTest, ColourTicks) {
    struct Row {
        const char* name;
        QList<PaletteColor> clicks;
        PaletteColor color;
    };
    const Row rows[] = {
        {"another colour", {COLORS[1]}, COLORS[1]},
        {"the ticked colour again stays ticked", {COLORS[0], COLORS[0]}, COLORS[0]},
        {"a colour twice", {COLORS[3], COLORS[3]}, COLORS[3]},
        {"the last one counts", {COLORS[4], COLORS[2]}, COLORS[2]},
    };
    select({50, 50, 200, 150});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        click(color_button(COLORS[0]));
        for (PaletteColor color : row.clicks) {
            ctx().last_active = 0;
            click(color_button(color));
            EXPECT_GT(ctx().last_active, 0) << "a click is activity";
        }
        EXPECT_EQ(model().color, row.color);
        EXPECT_EQ(ticked_colors(), QList<PaletteColor>{row.color});
        EXPECT_FALSE(model().tool) << "colours leave the tool alone";
    }
}

TEST_F(ToolbarTest, ChosenToolAndColourDraw) {
    select({50, 50, 200, 150});
    click(button("btn_ellipse"));
    click(color_button(COLORS[2]));
    draw({10, 10}, {{60, 40}});
    ASSERT_EQ(model().shapes.size(), 1);
    EXPECT_EQ(model().shapes[0]->kind, ShapeKind::ellipse);
    EXPECT_EQ(model().shapes[0]->color, COLORS[2]);

    click(color_button(COLORS[3]));
    EXPECT_EQ(model().shapes[0]->color, COLORS[2]) << "a new colour does not recolour existing shapes";

    click(button("btn_ellipse"));  // drawing off: a drag outside the selection makes a new one
    drag({270, 210}, {380, 280});
    EXPECT_EQ(model().sel(), QRect(270, 210, 111, 71));
    EXPECT_TRUE(model().shapes.isEmpty());
    EXPECT_EQ(model().color, COLORS[3]) << "tool and colour survive a new selection";
}

TEST_F(ToolbarTest, UndoButtonFollowsTheShapes) {
    select({50, 50, 200, 150});
    QToolButton* undo = button("btn_undo");
    EXPECT_FALSE(undo->isEnabled()) << "nothing to undo yet";
    click(button("btn_rect"));
    draw({10, 10}, {{40, 40}});
    EXPECT_TRUE(undo->isEnabled());
    draw({50, 10}, {{52, 80}});  // too narrow: dropped, still one shape
    draw({60, 10}, {{90, 40}});
    ASSERT_EQ(model().shapes.size(), 2);

    ctx().last_active = 0;
    click(undo);
    EXPECT_EQ(model().shapes.size(), 1);
    EXPECT_GT(ctx().last_active, 0);
    EXPECT_TRUE(undo->isEnabled());
    type_key(Qt::Key_Z, Qt::ControlModifier);  // the key does the same
    EXPECT_TRUE(model().shapes.isEmpty());
    EXPECT_FALSE(undo->isEnabled()) << "the last shape undone";

    draw({10, 10}, {{40, 40}});
    EXPECT_TRUE(undo->isEnabled());
    press({100, 100}, Qt::RightButton);  // the selection and its shapes go
    EXPECT_FALSE(undo->isEnabled());
}

TEST_F(ToolbarTest, QuitButtonEndsTheCapture) {
    select({50, 50, 200, 150});
    EXPECT_TRUE(requests_quit([&] { click(button("btn_quit")); }));
}

TEST_F(ToolbarTest, DoneButtonCopiesAndTheBarGoesWithTheOverlay) {
    select({50, 50, 200, 150});
    click(button("btn_rect"));
    draw({10, 10}, {{40, 40}});
    EXPECT_TRUE(quits_eventually([&] {
        click(button("btn_done"));
        EXPECT_FALSE(overlay().isVisible());
        EXPECT_FALSE(toolbar()->isVisible()) << "left on the desktop after the overlay hid";
    }));
    const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(copied.size(), QSize(200, 150));
    EXPECT_EQ(copied.pixel(25, 10), palette_rgb(COLORS[0])) << "the rectangle's top edge";
    EXPECT_EQ(copied.pixel(25, 25), test::position_pixel(75, 75)) << "inside it, the frozen screen";
    // Offscreen there is no display to hand the clipboard over to, so the copy ends in the save folder;
    // the end-to-end suites check both ways.
    test::lines_in_order(
        log_messages(),
        {"tool selected: rect", "copy: sel=(50,50) 200x150 dpr=1.00 win=400x300 crop=(50,50) 200x150 shapes=1"});
}

TEST_F(ToolbarTest, SaveButtonOpensTheDialogWithoutTheBar) {
    select({50, 50, 200, 150});
    bool dialog_seen = false;
    const auto poll = when_dialog_opens([&](QFileDialog* dialog) {
        dialog_seen = true;
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("保存截图"));
        EXPECT_FALSE(overlay().isVisible());
        EXPECT_FALSE(toolbar()->isVisible()) << "the bar hides with the overlay";
        dialog->reject();
    });
    click(button("btn_save"));
    EXPECT_TRUE(dialog_seen);
    // Cancelled: the capture goes on where it was, the bar with it, where it was.
    EXPECT_TRUE(overlay().isVisible());
    EXPECT_TRUE(toolbar()->isVisible());
    EXPECT_EQ(model().sel(), QRect(50, 50, 200, 150));
}

// Where the bar goes on the desktop, through the overlay: the geometry of the model, including a
// desktop whose corner lies left of and above the primary screen's.
class ToolbarPlacementTest : public ToolbarTest {
protected:
    QSize desktop() override { return {960, 540}; }
};

TEST_F(ToolbarPlacementTest, PlacedUnderTheSelection) {
    struct Row {
        const char* name;
        QPoint origin;  // the screen's corner on the logical desktop
        QRect sel;
        QPoint at;  // desktop coordinates; the bar is 36 high
    };
    select({0, 0, 10, 10});
    const int tw = toolbar()->width();
    const Row rows[] = {
        {"below", {0, 0}, {300, 50, 250, 100}, {549 - tw + 1, 149 + 8}},
        {"right edge", {0, 0}, {700, 50, 260, 100}, {960 - tw, 149 + 8}},
        {"above, near the bottom", {0, 0}, {400, 450, 250, 80}, {649 - tw + 1, 450 - 36 - 8}},
        {"at the top: the whole height", {0, 0}, {400, 0, 250, 540}, {649 - tw + 1, 0}},
        {"left edge: not below 0", {0, 0}, {5, 50, 40, 40}, {0, 89 + 8}},
        {"negative origin: still under the selection",
         {-1920, -120},
         {300, 50, 250, 100},
         {549 - tw + 1 - 1920, 149 + 8 - 120}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model().screens.rows[0].logical.left = row.origin.x();
        model().screens.rows[0].logical.top = row.origin.y();
        select(row.sel);
        EXPECT_EQ(toolbar()->pos(), row.at);
        EXPECT_EQ(toolbar()->height(), 36);
    }
}

TEST_F(ToolbarTest, EachSelectionGetsItsOwnMosaicSource) {
    select({50, 50, 200, 150});
    ASSERT_TRUE(model().mosaic_src);
    const QImage first = *model().mosaic_src;
    click(button("btn_mosaic"));
    click(button("btn_mosaic"));  // off again, to drag a new selection
    select({10, 20, 100, 60});
    ASSERT_TRUE(model().mosaic_src);
    EXPECT_EQ(model().mosaic_src->size(), QSize(100, 60));
    // The new source shows the new area: its first block comes from near (10, 20) of the frozen screen.
    const QPoint from = test::position_in_picture(model().mosaic_src->pixel(0, 0));
    EXPECT_LE(std::abs(from.x() - 10), 100 / 3);  // three blocks across, one down
    EXPECT_LE(std::abs(from.y() - 20), 60);
    EXPECT_NE(first.size(), model().mosaic_src->size());
}

// The drawn icons: something in each kind's own place, nothing for an unknown kind, sharp at 200 %,
// and faded when disabled.
class IconTest : public ::testing::Test {
protected:
    static QImage image(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }
    // Fully covered with `color`, give or take the antialiasing of a curve.
    static bool covered(QRgb pixel, QRgb color) {
        return qAlpha(pixel) >= 240 && std::abs(qRed(pixel) - qRed(color)) <= 4 &&
               std::abs(qGreen(pixel) - qGreen(color)) <= 4 && std::abs(qBlue(pixel) - qBlue(color)) <= 4;
    }
    static int opaque_pixels(const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
        return n;
    }
};

TEST_F(IconTest, Kinds) {
    const QRgb ink = qRgb(0xE6, 0xE6, 0xE6);
    struct Row {
        const char* name;
        IconKind kind;
        QPoint inked;  // a pixel that the drawing covers fully
        QRgb color;
        QPoint clear;  // a pixel it leaves transparent
    };
    const Row rows[] = {
        {"rect", IconKind::rect, {12, 6}, ink, {12, 12}},        // the top edge; the inside is empty
        {"ellipse", IconKind::ellipse, {12, 6}, ink, {12, 12}},  // the top of the ring
        {"pen", IconKind::pen, {7, 16}, ink, {20, 20}},          // the tip, bottom left: the pencil leans right
        {"text", IconKind::text, {12, 8}, ink, {3, 3}},          // the T's bar
        {"mosaic", IconKind::mosaic, {7, 7}, qRgb(110, 110, 110), {11, 11}},
        {"undo", IconKind::undo, {9, 11}, ink, {13, 11}},  // the arrowhead; the arc's middle is empty
        {"done", IconKind::done, {7, 15}, qRgb(0x5A, 0xD8, 0x6B), {18, 18}},
        {"save", IconKind::save, {12, 8}, ink, {3, 8}},
        {"scroll", IconKind::scroll, {12, 12}, ink, {5, 12}},
        {"quit", IconKind::quit, {12, 12}, ink, {12, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QIcon icon = make_icon(row.kind);
        EXPECT_EQ(icon.actualSize(QSize(24, 24)), QSize(24, 24));
        const QImage img = image(icon_pixmap(row.kind, 1.0));
        ASSERT_EQ(img.size(), QSize(24, 24));
        EXPECT_TRUE(covered(img.pixel(row.inked), row.color)) << "at " << row.inked.x() << "," << row.inked.y();
        EXPECT_EQ(qAlpha(img.pixel(row.clear)), 0);
        // The same drawing at twice the pixels.
        const QImage sharp = image(icon_pixmap(row.kind, 2.0));
        EXPECT_EQ(sharp.size(), QSize(48, 48));
        EXPECT_TRUE(covered(sharp.pixel(row.inked * 2), row.color));
        EXPECT_NEAR(opaque_pixels(sharp), 4 * opaque_pixels(img), opaque_pixels(img));
        // Disabled: the same shape, faded.
        const QImage disabled = image(icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled));
        EXPECT_LT(qAlpha(disabled.pixel(row.inked)), 128);
        EXPECT_GT(qAlpha(disabled.pixel(row.inked)), 0);
    }
}

TEST_F(IconTest, ColourSwatch) {
    for (PaletteColor color : COLORS) {
        SCOPED_TRACE(color_text(color).toStdString());
        EXPECT_EQ(color_icon(color).actualSize(QSize(16, 16)), QSize(16, 16));
        const QImage img = image(color_pixmap(color, 1.0));
        ASSERT_EQ(img.size(), QSize(16, 16));
        EXPECT_EQ(img.pixel(8, 8), palette_rgb(color));
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(img.pixel(8, 0)), 0) << "the ring ends at 2";
        // The outline, half over the top row above the fill, is grey whatever the fill.
        const QRgb edge = img.pixel(8, 1);
        EXPECT_GT(qAlpha(edge), 0);
        EXPECT_NEAR(qRed(edge), 0x90, 2);
        EXPECT_NEAR(qGreen(edge), 0x90, 2);
        EXPECT_NEAR(qBlue(edge), 0x90, 2);
    }
}

}  // namespace
}  // namespace lumicrop
