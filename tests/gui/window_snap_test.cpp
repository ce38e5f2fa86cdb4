// Selecting a window whole: before a drag the window under the pointer is outlined, a click selects it, a
// drag still selects freely; and the model's entry point for an image rectangle.
#include "overlay_fixture.h"

namespace lumicrop {

namespace {

const QRgb ACCENT = qRgb(42, 169, 255);
bool dimmed(QRgb c) { return qAbs(qRed(c) - 150) <= 1 && qRed(c) == qBlue(c) && qRed(c) == qGreen(c); }

// Two windows on a white frozen desktop, the second partly under the first, both below the hint.
class WindowSnapTest : public test::OverlayTest {
protected:
    void SetUp() override {
        test::OverlayTest::SetUp();
        model().windows = {TOP.image, BELOW.image};
    }
    QImage frozen() override { return test::white_image(400, 300); }
    QImage picture() { return overlay().grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void hover(QPoint at) { move(at, Qt::NoButton); }
    void click(QPoint at) {
        press(at);
        release(at);
    }

    struct Window {
        Rect image;
        QRect rect() const { return to_qrect(image); }
    };
    static constexpr Window TOP{{50, 80, 200, 150}}, BELOW{{150, 130, 200, 150}};
};

TEST_F(WindowSnapTest, HoverOutlinesTheWindowUnderThePointerOnly) {
    const auto outlined = [](const QImage& img, const QRect& w) {
        const int mid_y = w.top() + 20, mid_x = w.left() + 20;
        return img.pixel(w.left(), mid_y) == ACCENT && img.pixel(w.right(), mid_y) == ACCENT &&
               img.pixel(mid_x, w.top()) == ACCENT && img.pixel(mid_x, w.bottom()) == ACCENT &&
               dimmed(img.pixel(w.left() + 1, mid_y)) && dimmed(img.pixel(w.left() - 1, mid_y));
    };
    const auto bare = [](const QImage& img, const QRect& w) { return dimmed(img.pixel(w.left(), w.top() + 20)); };

    hover({60, 90});
    QImage img = picture();
    EXPECT_TRUE(outlined(img, TOP.rect()));
    EXPECT_TRUE(bare(img, BELOW.rect()));

    hover({300, 250});  // the lower window, where the upper one does not cover it
    img = picture();
    EXPECT_TRUE(outlined(img, BELOW.rect()));
    EXPECT_TRUE(bare(img, TOP.rect()));

    hover({200, 150});  // where both lie: the upper one
    EXPECT_TRUE(outlined(picture(), TOP.rect()));

    hover({10, 290});  // bare desktop
    img = picture();
    EXPECT_TRUE(bare(img, TOP.rect()));
    EXPECT_TRUE(bare(img, BELOW.rect()));
}

TEST_F(WindowSnapTest, AClickSelectsTheWindowADragSelectsFreely) {
    hover({300, 250});
    click({300, 250});
    EXPECT_EQ(model().sel, BELOW.rect());
    EXPECT_EQ(current_rect_phys(model()), BELOW.rect());
    ASSERT_NE(toolbar(), nullptr);
    EXPECT_TRUE(toolbar()->isVisible());
    // Nothing is outlined over a selection.
    const QImage img = picture();
    EXPECT_EQ(img.pixel(TOP.rect().left(), 100), qRgb(150, 150, 150));

    press({0, 0}, Qt::RightButton);
    ASSERT_FALSE(model().sel.isValid());
    click({10, 290});  // bare desktop: nothing, as before
    EXPECT_FALSE(model().sel.isValid());
    EXPECT_TRUE(hint()->isVisible());

    hover({60, 90});
    drag({60, 90}, {120, 150});  // over the window: a drag is a drag
    EXPECT_EQ(model().sel, QRect(QPoint(60, 90), QPoint(120, 150)));
}

TEST_F(WindowSnapTest, ClickWithoutAHover) {
    // A press that came with no move before it (a press on the frozen screen, say).
    click({60, 90});
    EXPECT_EQ(model().sel, TOP.rect());
}

// The image rectangle comes back whole from the selection it makes, on screens of any scale and corner,
// wherever its edges fall on whole pixels of the screen's scale.
TEST(SelectImageRect, TheSameImageRectangleBack) {
    CaptureModel m;
    m.pw = 1920 + 3840;
    m.ph = 2160;
    m.screens.rows = {{"LEFT", {-1920, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0},
                      {"PRIMARY", {0, 0, 1920, 1080}, {1920, 0, 3840, 2160}, 2.0},
                      {"LAPTOP", {0, 0, 1920, 1200}, {0, 0, 2880, 1800}, 1.5}};
    struct Case {
        int row;
        QRect image;
        QRect sel;
    };
    const Case cases[] = {
        {0, {301, 77, 403, 251}, {301, 77, 403, 251}},
        {1, {2020, 100, 400, 200}, {50, 50, 200, 100}},
        {1, {1920, 0, 3840, 2160}, {0, 0, 1920, 1080}},
        {2, {300, 150, 600, 450}, {200, 100, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        m.select_image_rect(c.row, c.image);
        EXPECT_EQ(m.sel_screen, c.row);
        EXPECT_EQ(m.sel, c.sel);
        if (c.row != 2) {  // the laptop's rectangle overlaps the others': it is no desktop of its own
            EXPECT_EQ(current_rect_phys(m), c.image);
        }
    }
}

}  // namespace

}  // namespace lumicrop
