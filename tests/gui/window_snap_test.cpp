// Selecting a window whole: before a drag the window under the pointer is outlined, a click selects it, a
// drag still selects freely.
#include "overlay_fixture.h"

namespace lumicrop {

namespace {

const QRgb ACCENT = qRgb(42, 169, 255);
bool dimmed(QRgb c) { return qAbs(qRed(c) - 150) <= 1 && qRed(c) == qBlue(c) && qRed(c) == qGreen(c); }

// Two windows on a white frozen desktop, the second partly under the first, both below the hint. The
// pixels looked at lie clear of the loupe beside the pointer.
class WindowSnapTest : public test::OverlayTest {
protected:
    void SetUp() override {
        test::OverlayTest::SetUp();
        model().windows = {TOP.image, BELOW.image};
    }
    QSize desktop() override { return {800, 600}; }
    QImage frozen() override { return test::white_image(800, 600); }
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
    static constexpr Window TOP{{50, 80, 300, 200}}, BELOW{{300, 230, 400, 300}};
};

TEST_F(WindowSnapTest, HoverOutlinesTheWindowUnderThePointerOnly) {
    const auto outlined = [](const QImage& img, const QRect& w) {
        return img.pixel(w.left(), w.top() + 20) == ACCENT && img.pixel(w.right(), w.top() + 20) == ACCENT &&
               img.pixel(w.right() - 10, w.top()) == ACCENT && img.pixel(w.right() - 10, w.bottom()) == ACCENT &&
               dimmed(img.pixel(w.left() + 1, w.top() + 20)) && dimmed(img.pixel(w.left() - 1, w.top() + 20));
    };
    const auto bare = [](const QImage& img, const QRect& w) { return dimmed(img.pixel(w.left(), w.top() + 20)); };

    hover({60, 90});
    QImage img = picture();
    EXPECT_TRUE(outlined(img, TOP.rect()));
    EXPECT_TRUE(bare(img, BELOW.rect()));

    hover({400, 480});  // the lower window, where the upper one does not cover it
    img = picture();
    EXPECT_TRUE(outlined(img, BELOW.rect()));
    EXPECT_TRUE(bare(img, TOP.rect()));

    hover({330, 235});  // where both lie: the upper one
    EXPECT_TRUE(outlined(picture(), TOP.rect()));

    hover({760, 40});  // bare desktop
    img = picture();
    EXPECT_TRUE(bare(img, TOP.rect()));
    EXPECT_TRUE(bare(img, BELOW.rect()));
}

TEST_F(WindowSnapTest, AClickSelectsTheWindowADragSelectsFreely) {
    hover({400, 480});
    click({400, 480});
    EXPECT_EQ(model().sel_phys, BELOW.rect());
    EXPECT_EQ(current_rect_phys(model()), BELOW.rect());
    ASSERT_NE(toolbar(), nullptr);
    EXPECT_TRUE(toolbar()->isVisible());
    // Nothing is outlined over a selection.
    const QImage img = picture();
    EXPECT_EQ(img.pixel(TOP.rect().left(), 100), qRgb(150, 150, 150));

    press({0, 0}, Qt::RightButton);
    ASSERT_FALSE(model().sel_phys.isValid());
    click({760, 40});  // bare desktop: nothing, as before
    EXPECT_FALSE(model().sel_phys.isValid());
    EXPECT_TRUE(hint()->isVisible());

    hover({60, 90});
    drag({60, 90}, {120, 150});  // over the window: a drag is a drag
    EXPECT_EQ(model().sel_phys, QRect(QPoint(60, 90), QPoint(120, 150)));
}

TEST_F(WindowSnapTest, ClickWithoutAHover) {
    // A press that came with no move before it (a press on the frozen screen, say).
    click({60, 90});
    EXPECT_EQ(model().sel_phys, TOP.rect());
}

}  // namespace

}  // namespace lumicrop
