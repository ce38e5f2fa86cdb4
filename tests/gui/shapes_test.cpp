// The selection's image rectangle, the mosaic source, and the shapes as they are painted and composed.
#include "capture/shapes.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <set>
#include <vector>

#include "capture/capture_context.h"
#include "fake_capture.h"

namespace lumicrop {
namespace {

using test::FakeCapture;
using test::make_shape;

// The smallest rectangle holding every pixel in which the two images differ.
QRect changed_area(const QImage& a, const QImage& b) {
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) area |= QRect(x, y, 1, 1);
    return area;
}

// Lengths of the runs of equal pixels along the top row or the left column.
std::vector<int> runs(const QImage& img, bool along_row) {
    std::vector<int> lengths{1};
    const int n = along_row ? img.width() : img.height();
    for (int i = 1; i < n; ++i) {
        QRgb prev = along_row ? img.pixel(i - 1, 0) : img.pixel(0, i - 1);
        QRgb cur = along_row ? img.pixel(i, 0) : img.pixel(0, i);
        if (cur == prev)
            ++lengths.back();
        else
            lengths.push_back(1);
    }
    return lengths;
}

// Paints one shape on a white image the way the overlay and compose do: antialiased, selection coordinates.
QImage painted(const Shape& shape, QSize size = {120, 100}) {
    QImage img = test::white_image(size.width(), size.height());
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    draw_shape(painter, shape, nullptr, QRect(QPoint(), size));
    return img;
}

TEST(Mosaic, BlocksOfTheSelectionsImageRectangle) {
    FakeCapture capture(400, 300, 2.0);
    capture.model().select_local(0, QRect(10, 10, 150, 100));  // image rectangle (20, 20) 300 x 200
    std::optional<QImage> mosaic = make_mosaic_src(capture.model());
    ASSERT_TRUE(mosaic);
    ASSERT_EQ(mosaic->size(), QSize(300, 200));
    EXPECT_EQ(mosaic->format(), capture.model().img.format());

    // Built from 10 x 7 pixels: 300 / 28 and 200 / 28 rounded down.
    const std::vector<int> widths = runs(*mosaic, true), heights = runs(*mosaic, false);
    EXPECT_EQ(widths, std::vector<int>(10, 30));
    ASSERT_EQ(heights.size(), 7u);
    for (int h : heights) EXPECT_TRUE(h == 28 || h == 29) << h;

    // Each block shows a pixel of the frozen screen from inside that block.
    int top = 0;
    for (int h : heights) {
        for (int left = 0; left < 300; left += 30) {
            const QPoint from = test::position_in_picture(mosaic->pixel(left, top)) - QPoint(20, 20);
            EXPECT_TRUE(QRect(left, top, 30, h).contains(from)) << left << "," << top;
        }
        top += h;
    }
}

TEST(Mosaic, SmallRectangles) {
    const QImage img = test::position_image(100, 100);
    const std::optional<QImage> one_block = mosaic_of(img, QRect(5, 5, 20, 20));
    ASSERT_TRUE(one_block);
    EXPECT_EQ(one_block->size(), QSize(20, 20));
    std::set<QRgb> colours;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) colours.insert(one_block->pixel(x, y));
    EXPECT_EQ(colours.size(), 1u) << "20 x 20 is one block";

    EXPECT_TRUE(mosaic_of(img, QRect(5, 5, 2, 2))) << "2 x 2 is the smallest with a source";
    EXPECT_FALSE(mosaic_of(img, QRect(5, 5, 1, 50))) << "1 wide";
    EXPECT_FALSE(mosaic_of(img, QRect(5, 5, 50, 1))) << "1 high";
}

TEST(DrawShape, BoxesFromEitherCorner) {
    for (ShapeKind kind : {ShapeKind::rect, ShapeKind::ellipse}) {
        const QImage forward = painted(*make_shape(kind, {{10, 10}, {50, 40}}));
        const QImage backward = painted(*make_shape(kind, {{50, 40}, {10, 10}}));
        EXPECT_EQ(forward, backward) << kind_key(kind).toStdString();
    }
    // 40 x 30 from (10, 10), a 2-pixel pen centred on the edges, no fill, no extra pixel.
    const QImage rect = painted(*make_shape(ShapeKind::rect, {{50, 40}, {10, 10}}));
    EXPECT_EQ(changed_area(rect, test::white_image(120, 100)), QRect(9, 9, 42, 32));
    EXPECT_EQ(rect.pixel(10, 25), palette_rgb(COLORS[0]));
    EXPECT_EQ(rect.pixel(30, 25), qRgb(255, 255, 255));
}

TEST(DrawShape, TextLines) {
    QFont font;
    font.setPixelSize(TEXT_PX);
    const QFontMetrics metrics(font);
    const int line = metrics.height();

    struct Row {
        QString text;
        int lines;
        int second_line;  // in lines below the first
    };
    for (const Row& row : {Row{"Hg\nHgHg", 2, 1}, Row{"Hg\n\nHgHg", 3, 2}}) {
        const ShapePtr text = make_shape(ShapeKind::text, {{10, 10}}, row.text);
        EXPECT_EQ(text_bbox(*text), QRect(10, 10, metrics.horizontalAdvance("HgHg") + 6, line * row.lines + 6))
            << row.text.toStdString();

        // Both drawn lines start with "H": its second band of ink is the first moved down whole lines.
        const QImage img = painted(*text, {200, 140});
        std::vector<int> band_tops;
        bool inked_before = false;
        for (int y = 0; y < img.height(); ++y) {
            bool inked = false;
            for (int x = 10; x < 10 + metrics.horizontalAdvance("H") && !inked; ++x)
                inked = img.pixel(x, y) != qRgb(255, 255, 255);
            if (inked && !inked_before) band_tops.push_back(y);
            inked_before = inked;
        }
        ASSERT_EQ(band_tops.size(), 2u) << row.text.toStdString();
        EXPECT_GE(band_tops[0], 10);
        EXPECT_EQ(band_tops[1] - band_tops[0], line * row.second_line) << row.text.toStdString();
    }
}

class ComposeTest : public ::testing::Test {
protected:
    // At scale 2 the selection (20, 20) 100 x 80 is the image rectangle (40, 40) 200 x 160.
    ComposeTest() : capture(400, 300, 2.0) { model().select_local(0, QRect(20, 20, 100, 80)); }

    CaptureModel& model() { return capture.model(); }
    QImage crop() { return capture.model().img.copy(current_rect_phys(capture.model())); }

    FakeCapture capture;
};

TEST_F(ComposeTest, WithoutShapesTheCropIsUntouched) {
    const QImage original = crop();
    QImage copy = original;
    const QImage composed = compose(capture.model(), copy);
    EXPECT_EQ(composed, original);
    EXPECT_EQ(composed.constBits(), original.constBits()) << "no painter may open on the crop";
}

TEST_F(ComposeTest, MarksOnlyTheCoveredPixelsAtTheScale) {
    model().shapes = {make_shape(ShapeKind::rect, {{10, 10}, {50, 40}})};
    const QImage original = crop();
    const QImage composed = compose(capture.model(), original);
    // The rectangle (20, 20) 80 x 60 in image pixels, under a 4-pixel pen.
    EXPECT_EQ(changed_area(composed, original), QRect(18, 18, 84, 64));
    EXPECT_EQ(composed.pixel(19, 50), palette_rgb(COLORS[0]));
    EXPECT_EQ(composed.pixel(50, 50), original.pixel(50, 50));
}

TEST_F(ComposeTest, MosaicShowsItsSourceInsideTheStroke) {
    model().mosaic_src = make_mosaic_src(capture.model());
    ASSERT_TRUE(model().mosaic_src);
    const QImage& mosaic = *model().mosaic_src;
    model().shapes = {make_shape(ShapeKind::mosaic, {{20, 40}, {80, 40}})};  // image row 80, 32 pixels wide
    const QImage original = crop();
    const QImage composed = compose(capture.model(), original);

    int differs_from_screen = 0;
    for (int y = 70; y <= 90; ++y)
        for (int x = 40; x <= 160; ++x) {
            ASSERT_EQ(composed.pixel(x, y), mosaic.pixel(x, y)) << x << "," << y;
            differs_from_screen += composed.pixel(x, y) != original.pixel(x, y);
        }
    EXPECT_GT(differs_from_screen, 0);
    // The stroke from (40, 80) to (160, 80) with round caps of radius 16, and nothing beyond it.
    EXPECT_TRUE(QRect(24, 64, 152, 32).contains(changed_area(composed, original)));
}

TEST_F(ComposeTest, LaterShapesCoverEarlierOnes) {
    model().mosaic_src = make_mosaic_src(capture.model());
    const ShapePtr rect = make_shape(ShapeKind::rect, {{10, 10}, {60, 50}});
    const ShapePtr mosaic = make_shape(ShapeKind::mosaic, {{0, 10}, {90, 10}});  // along the rectangle's top edge
    const QPoint edge(60, 20);                                                   // on that edge, image pixels

    model().shapes = {rect, mosaic};
    EXPECT_EQ(compose(capture.model(), crop()).pixel(edge), model().mosaic_src->pixel(edge)) << "mosaic over rect";
    model().shapes = {mosaic, rect};
    EXPECT_EQ(compose(capture.model(), crop()).pixel(edge), palette_rgb(COLORS[0])) << "rect over mosaic";
}

}  // namespace
}  // namespace lumicrop
