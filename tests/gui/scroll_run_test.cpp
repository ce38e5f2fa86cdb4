// The long capture's run with scripted frames (a tall picture seen through a window that scrolls by known
// amounts), its windows, and the overlay's side of it on the offscreen platform, where grabbing the
// screen fails for want of a display.
#include "longshot/scroll_run.h"

#include <QLabel>
#include <QPushButton>
#include <random>
#include <stdexcept>

#include "capture/output.h"
#include "longshot/frame_image.h"
#include "longshot/scroll_windows.h"
#include "overlay_fixture.h"

namespace lumicrop::test {
namespace {

constexpr int W = 64;
constexpr int H = 100;  // frame height

// A picture whose rows all differ, so that only the true overlap matches.
BgrFrame tall_picture(int rows) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    BgrFrame f(rows, W);
    for (auto& b : f.data) b = static_cast<std::uint8_t>(byte(rng));
    return f;
}

BgrFrame rows_of(const BgrFrame& f, int first, int count) {
    BgrFrame out(count, f.width);
    std::copy_n(f.row(first), count * f.row_bytes(), out.data.begin());
    return out;
}

// What the run asks of the capture, recorded.
struct RecordingHost : ScrollHost {
    int touches = 0;
    int restores = 0;
    std::optional<bool> shortcuts_enabled;
    BorderWindow* border = nullptr;
    ScrollPanel* panel = nullptr;
    QStringList toasts;
    QList<int> toast_ttls;
    QList<QImage> copies;
    QList<int> finishes;
    ImageHandover handover = ImageHandover::copied;  // what becomes of every copy

    void touch() override { ++touches; }
    void scroll_windows_changed(BorderWindow* b, ScrollPanel* p) override {
        border = b;
        panel = p;
    }
    void set_shortcuts_enabled(bool enabled) override { shortcuts_enabled = enabled; }
    void restore_overlay() override { ++restores; }
    void show_toast(const QString& text, int ttl_ms) override {
        toasts.append(text);
        toast_ttls.append(ttl_ms);
    }
    ImageHandover copy_image(const QImage& image) override {
        copies.append(image);
        return handover;
    }
    void finish(int delay_ms) override { finishes.append(delay_ms); }
};

class ScrollRunTest : public OverlayTest {
protected:
    // A run over a window that shows `picture` from the row that `offsets` gives grab by grab; after the
    // last it stays there. `fail_at`: the first grab (0-based) that fails, and `failures` in a row from it;
    // `throw_at`: the grab that throws.
    void start_run(std::vector<int> offsets, int fail_at = -1, int throw_at = -1, int failures = 1) {
        offsets_ = std::move(offsets);
        FrameSource grab = [this, fail_at, throw_at, failures](BgrFrame& frame, std::string& error) {
            const int n = grabs++;
            if (fail_at >= 0 && n >= fail_at && n - fail_at < failures) {
                error = "the display went away";
                return false;
            }
            if (n == throw_at) throw std::runtime_error("no memory for the rows");
            frame = rows_of(
                picture, scrolled_to >= 0 ? scrolled_to : offsets_[std::min<std::size_t>(n, offsets_.size() - 1)], H);
            return true;
        };
        // Placed beside the region (50, 40) W x H of a 400 x 300 screen.
        run = std::make_unique<ScrollRun>(host, std::move(grab), QRect(47, 37, W + 6, H + 6),
                                          QRect(50 + W - 1 + 14, 40, 96, 240), H);
    }
    void wait_grabs(int n) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return grabs >= n; }, 5'000 + n * 1'000)) << grabs;
    }

    QSize desktop() override { return {400, 300}; }

    BgrFrame picture = tall_picture(2500);
    std::vector<int> offsets_;
    RecordingHost host;
    std::unique_ptr<ScrollRun> run;
    int grabs = 0;
    int scrolled_to = -1;  // when set, where every grab from now on finds the window
};

TEST_F(ScrollRunTest, JoinsEveryScrollExactlyAndCopiesTheLongImage) {
    // Single rows, a few rows (below the smallest join: dropped, then caught up by the next frame), several
    // wheel steps at once, the largest scroll that still overlaps, and pauses.
    start_run({0, 0, 1, 3, 30, 30, 75, 76, 92, 92, 182, 200, 248});
    ASSERT_TRUE(host.panel && host.border);
    EXPECT_EQ(host.shortcuts_enabled, false);
    wait_grabs(14);
    ASSERT_TRUE(run->result());
    EXPECT_EQ(*run->result(), rows_of(picture, 0, 248 + H));
    EXPECT_EQ(run->added(), 248);
    // Joins are activity: the watchdogs see a user who keeps scrolling.
    EXPECT_EQ(host.touches, 6);
    EXPECT_FALSE(host.panel->preview()->pixmap().isNull());
    // Scrolls of 1 and 3 rows are below the smallest join and dropped; the next frame brings their rows.
    lines_in_order(log_messages(), {"scroll frame: +30 rows (total 130)", "scroll frame: +45 rows (total 175)",
                                    "scroll frame: +17 rows (total 192)", "scroll frame: +90 rows (total 282)",
                                    "scroll frame: +18 rows (total 300)", "scroll frame: +48 rows (total 348)"});

    QTest::mouseClick(host.panel->btn_done(), Qt::LeftButton);
    EXPECT_TRUE(run->done());
    EXPECT_EQ(host.panel, nullptr);
    EXPECT_EQ(host.shortcuts_enabled, true);
    ASSERT_EQ(host.copies.size(), 1);
    EXPECT_EQ(host.copies[0], arr_to_qimage(rows_of(picture, 0, 248 + H)));
    EXPECT_EQ(host.toasts, QStringList{QString::fromUtf8("长图 64 × 348 已复制到剪贴板")});
    EXPECT_EQ(host.toast_ttls, QList<int>{1500});
    EXPECT_EQ(host.finishes, QList<int>{1700});
    EXPECT_EQ(host.restores, 0);
    EXPECT_TRUE(last_log_message().starts_with("scroll capture done: 64x348 (+248 rows) in ")) << last_log_message();
    // No tick after the end.
    const int ticks = grabs;
    QTest::qWait(2 * SCROLL_POLL_MS);
    EXPECT_EQ(grabs, ticks);
}

TEST_F(ScrollRunTest, FinishingWithoutAScrollBringsTheOverlayBack) {
    // A scroll of 4 rows is below the smallest join: still nothing new.
    start_run({10, 10, 14});
    wait_grabs(3);
    QTest::mouseClick(host.panel->btn_done(), Qt::LeftButton);
    EXPECT_TRUE(host.copies.isEmpty());
    EXPECT_TRUE(host.finishes.isEmpty());
    EXPECT_EQ(host.restores, 1);
    EXPECT_EQ(host.toasts, QStringList{QString::fromUtf8("内容没有滚动，普通截图即可")});
    EXPECT_EQ(host.toast_ttls, QList<int>{0});
    EXPECT_EQ(last_log_message(), "scroll capture: nothing new");
}

// Rows scrolled after the last tick are not lost: "完成" takes one more frame before it copies.
TEST_F(ScrollRunTest, DoneTakesTheRowsScrolledSinceTheLastTick) {
    start_run({0, 30});
    wait_grabs(3);
    scrolled_to = 30 + 80;  // quick wheel steps, then "完成" before the next tick
    QTest::mouseClick(host.panel->btn_done(), Qt::LeftButton);
    ASSERT_EQ(host.copies.size(), 1);
    EXPECT_EQ(host.copies[0], arr_to_qimage(rows_of(picture, 0, 110 + H)));
    EXPECT_EQ(host.toasts, QStringList{QString::fromUtf8("长图 64 × 210 已复制到剪贴板")});
    lines_in_order(log_messages(), {"scroll frame: +30 rows (total 130)", "scroll frame: +80 rows (total 210)"});
}

// The idle limit finishes a run with what it gathered, as "完成" would, a single frame too; a run that has
// ended is not finished again.
TEST_F(ScrollRunTest, TheIdleLimitFinishesTheRunWithWhatItGathered) {
    start_run({20});
    wait_grabs(2);
    EXPECT_TRUE(run->finish_idle());
    EXPECT_TRUE(run->done());
    ASSERT_EQ(host.copies.size(), 1);
    EXPECT_EQ(host.copies[0], arr_to_qimage(rows_of(picture, 20, H)));
    EXPECT_EQ(host.toasts, QStringList{QString::fromUtf8("长图 64 × 100 已复制到剪贴板")});
    EXPECT_EQ(host.finishes, QList<int>{1700});
    EXPECT_EQ(host.restores, 0);
    EXPECT_FALSE(run->finish_idle());
    EXPECT_EQ(host.copies.size(), 1);
}

// A copy that did not reach the clipboard: kept in a file, the capture has told the user and ends by
// itself; kept nowhere, the run goes on with its image, so that "完成" can be pressed again.
TEST_F(ScrollRunTest, ACopyThatFailsIsReportedByTheCaptureAndNothingIsLost) {
    struct Case {
        const char* name;
        ImageHandover handover;
        bool done;
    };
    for (const Case c : {Case{"saved instead", ImageHandover::saved, true}, Case{"lost", ImageHandover::lost, false}}) {
        SCOPED_TRACE(c.name);
        host = RecordingHost{};
        host.handover = c.handover;
        grabs = 0;
        start_run({0, 45});
        wait_grabs(3);
        QTest::mouseClick(host.panel->btn_done(), Qt::LeftButton);
        ASSERT_EQ(host.copies.size(), 1);
        EXPECT_EQ(host.copies[0], arr_to_qimage(rows_of(picture, 0, 45 + H)));
        EXPECT_EQ(run->done(), c.done);
        EXPECT_TRUE(host.toasts.isEmpty()) << "the success toast";
        EXPECT_TRUE(host.finishes.isEmpty()) << "the capture ends by itself, or not at all";
        EXPECT_EQ(host.restores, 0);
        if (!c.done) {
            // Still on: the ticks go on, and the next "完成" hands the same image over again.
            const int ticks = grabs;
            ASSERT_TRUE(QTest::qWaitFor([&] { return grabs > ticks; }, 5'000));
            ASSERT_NE(host.panel, nullptr);
            host.handover = ImageHandover::copied;
            QTest::mouseClick(host.panel->btn_done(), Qt::LeftButton);
            EXPECT_TRUE(run->done());
            ASSERT_EQ(host.copies.size(), 2);
            EXPECT_EQ(host.copies[1], host.copies[0]);
            EXPECT_EQ(host.finishes, QList<int>{1700});
        }
        run.reset();
    }
}

TEST_F(ScrollRunTest, EndsOfARunThatCancel) {
    struct Case {
        const char* name;
        int fail_at;
        int throw_at;
        const char* line;       // the log line before the cancel
        const char* cancelled;  // the cancel's own line
    };
    const Case cases[] = {
        // Before anything scrolled there is nothing to keep: the overlay comes back at once.
        {"a grab that fails before a join", 1, -1, "scroll grab error: the display went away",
         "scroll capture cancelled (+0 rows)"},
        {"a tick that throws", -1, 2, "scroll tick error: no memory for the rows",
         "scroll capture cancelled (+40 rows)"},
        {"the cancel button", -1, -1, nullptr, "scroll capture cancelled (+40 rows)"},
        {"Esc", -1, -1, nullptr, "scroll capture cancelled (+40 rows)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = RecordingHost{};
        grabs = 0;
        start_run({0, 40, 40, 40}, c.fail_at, c.throw_at);
        QPointer<ScrollPanel> panel = host.panel;
        QPointer<BorderWindow> border = host.border;
        wait_grabs(2);
        if (std::string(c.name) == "the cancel button") QTest::mouseClick(panel->btn_cancel(), Qt::LeftButton);
        if (std::string(c.name) == "Esc") QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return run->done(); }, 10'000));
        const auto messages = log_messages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages.back(), c.cancelled);
        if (c.line) {
            EXPECT_EQ(messages[messages.size() - 2], c.line);
        }
        EXPECT_EQ(host.restores, 1);
        EXPECT_EQ(host.toasts, QStringList{QString::fromUtf8("长截图已取消")});
        EXPECT_TRUE(host.copies.isEmpty());
        EXPECT_EQ(host.shortcuts_enabled, true);
        EXPECT_EQ(host.panel, nullptr);
        // The windows go once the event loop gets back; a second finish does nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel && !border; }));
        run->finish_ok();
        EXPECT_EQ(host.restores, 1);
        const int ticks = grabs;
        QTest::qWait(2 * SCROLL_POLL_MS);
        EXPECT_EQ(grabs, ticks);
        run.reset();
    }
}

// Grabs that fail once rows have been joined (the screen locked for a while, a display changed) lose none
// of them: the failure is logged once, the ticks go on trying, and the rows are handed over by "完成" or by
// the idle limit, with what scrolled once grabs work again.
TEST_F(ScrollRunTest, GrabsThatFailAfterAJoinKeepTheRows) {
    constexpr int FOREVER = 1'000'000;
    struct Case {
        const char* name;
        int failures;  // grabs that fail in a row, from the third on
        int rows;      // the long image's rows below the first frame
        bool idle;     // finished by the idle limit rather than "完成"
    };
    const Case cases[] = {
        {"a few grabs fail, then the view scrolls on", 3, 90, false},
        {"every grab fails until 完成", FOREVER, 40, false},
        {"every grab fails until the idle limit", FOREVER, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = RecordingHost{};
        grabs = 0;
        const std::size_t logged_before = log_messages().size();
        // Two grabs, one join of 40 rows; then failures; then (when grabs work again) 50 rows more.
        start_run({0, 40, 40, 40, 40, 90}, 2, -1, c.failures);
        wait_grabs(2 + std::min(c.failures, 3) + 2);
        EXPECT_FALSE(run->done());
        EXPECT_EQ(host.restores, 0);
        EXPECT_TRUE(host.toasts.isEmpty());
        if (c.idle) {
            EXPECT_TRUE(run->finish_idle());
        } else {
            QTest::mouseClick(host.panel->btn_done(), Qt::LeftButton);
        }
        EXPECT_TRUE(run->done());
        ASSERT_EQ(host.copies.size(), 1);
        EXPECT_EQ(host.copies[0], arr_to_qimage(rows_of(picture, 0, c.rows + H)));
        EXPECT_EQ(host.finishes, QList<int>{1700});
        auto messages = log_messages();
        messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(logged_before));
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "scroll grab error: the display went away"), 1);
        EXPECT_TRUE(messages.back().starts_with("scroll capture done: 64x" + std::to_string(c.rows + H)))
            << messages.back();
        run.reset();
    }
}

TEST_F(ScrollRunTest, JoinsStopAtTwentyFrameHeights) {
    std::vector<int> offsets;
    for (int o = 0; o <= 2300; o += 90) offsets.push_back(o);
    start_run(offsets);
    wait_grabs(static_cast<int>(offsets.size()) + 1);
    // 90 rows a tick: the join that starts below 2000 rows is the last.
    ASSERT_TRUE(run->result());
    EXPECT_EQ(run->result()->height(), 1990 + 90);
    EXPECT_EQ(*run->result(), rows_of(picture, 0, 2080));
    run->finish_cancel();
}

TEST_F(ScrollRunTest, PanelLayout) {
    start_run({0});
    ScrollPanel& panel = *host.panel;
    EXPECT_EQ(panel.geometry(), QRect(50 + W - 1 + 14, 40, 96, 240));
    EXPECT_EQ(panel.preview()->text(), QString::fromUtf8("等待内容…"));
    EXPECT_EQ(panel.btn_cancel()->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(panel.btn_done()->text(), QString::fromUtf8("完成"));
    EXPECT_LT(panel.btn_cancel()->x(), panel.btn_done()->x());
    EXPECT_LT(panel.preview()->geometry().bottom(), panel.btn_cancel()->y());
    EXPECT_TRUE(host.border->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(host.border->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(host.border->geometry(), QRect(47, 37, W + 6, H + 6));
    wait_grabs(1);
    // The first frame replaces the text, scaled into the label less 10 pixels, keeping its shape.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.preview()->pixmap().isNull(); }));
    const QSize box = panel.preview_box();
    const QSize shown = panel.preview()->pixmap().size();
    EXPECT_TRUE(shown.width() == box.width() || shown.height() == box.height()) << box.width() << "x" << box.height();
    EXPECT_LE(shown.width(), box.width());
    EXPECT_LE(shown.height(), box.height());
    run->finish_cancel();
}

// The border paints only its frame, 1 to 3 pixels outside the selection; the window is cut to it.
TEST_F(ScrollRunTest, BorderIsAFrameOutsideTheSelection) {
    BorderWindow border(QRect(97, 97, 406, 306));
    border.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&border));
    QImage painted(border.size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    border.render(&painted, {}, {}, QWidget::RenderFlags());
    const QRgb blue = qRgb(42, 169, 255);
    // The selection is (3, 3) 400 x 300 in the window: nothing of it is painted or left in the window.
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            const bool inside = x >= 3 && x < 403 && y >= 3 && y < 303;
            if (inside) {
                ASSERT_EQ(qAlpha(painted.pixel(x, y)), 0) << x << "," << y;
                ASSERT_FALSE(border.mask().contains(QPoint(x, y))) << x << "," << y;
            }
        }
    }
    for (const QPoint p : {QPoint(1, 100), QPoint(200, 1), QPoint(403, 100), QPoint(200, 303)}) {
        EXPECT_EQ(painted.pixel(p), blue) << p.x() << "," << p.y();
        EXPECT_TRUE(border.mask().contains(p)) << p.x() << "," << p.y();
    }
    // A closed frame: its outermost rows and columns are whole, corners included (a bevelled join would
    // leave a notch at each corner).
    QRect outer;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            if (painted.pixel(x, y) == blue) outer |= QRect(x, y, 1, 1);
    for (int x = outer.left(); x <= outer.right(); ++x)
        for (const int y : {outer.top(), outer.bottom()}) {
            ASSERT_EQ(painted.pixel(x, y), blue) << x << "," << y;
            ASSERT_TRUE(border.mask().contains({x, y})) << x << "," << y;
        }
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (const int x : {outer.left(), outer.right()}) {
            ASSERT_EQ(painted.pixel(x, y), blue) << x << "," << y;
            ASSERT_TRUE(border.mask().contains({x, y})) << x << "," << y;
        }
}

// The overlay's side, where the grab fails for want of a display: the run starts from the long-capture
// button, ends at its first tick with the failure, and the overlay comes back as it was.
class OverlayScrollTest : public OverlayTest {};

TEST_F(OverlayScrollTest, TooSmallASelectionDoesNothing) {
    for (const QRect& sel : {QRect(), QRect(50, 50, 8, 100), QRect(50, 50, 100, 8)}) {
        model().select_local(0, sel);
        overlay().on_scroll();
        EXPECT_TRUE(overlay().isVisible());
        EXPECT_EQ(overlay().scroll_panel(), nullptr);
    }
    const auto messages = log_messages();
    EXPECT_TRUE(
        std::none_of(messages.begin(), messages.end(), [](const std::string& m) { return m.starts_with("scroll"); }));
}

TEST_F(OverlayScrollTest, FailedGrabBringsBackTheOverlayWithTheCommittedText) {
    select({50, 50, 200, 150});
    model().shapes = {make_shape(ShapeKind::rect, {{10, 10}, {40, 40}})};
    click(button("btn_text"));
    press({100, 100});
    release({100, 100});
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), "abc");
    // A toast left from before would lie over the region in the first frame.
    QPointer<QLabel> toast = show_toast(model(), "toast", 60'000);
    click(button("btn_scroll"));
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_TRUE(!toast || !toast->isVisible());
    ASSERT_NE(overlay().scroll_panel(), nullptr);
    ASSERT_NE(overlay().scroll_border(), nullptr);
    EXPECT_FALSE(shortcuts_enabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay().scroll_panel() == nullptr; }, 10'000));
    EXPECT_TRUE(overlay().isVisible());
    EXPECT_TRUE(toolbar()->isVisible());
    EXPECT_TRUE(shortcuts_enabled());
    ASSERT_EQ(model().shapes.size(), 2);
    EXPECT_EQ(model().shapes[1]->text, "abc");
    const auto messages = log_messages();
    lines_in_order(messages,
                   {"text committed: 'abc'", "scroll capture start: sel=(50,50) 200x150 phys=(50,50) 200x150"});
    ASSERT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("scroll grab error: "); }));
    EXPECT_EQ(messages.back(), "scroll capture cancelled (+0 rows)");
}

}  // namespace
}  // namespace lumicrop::test
