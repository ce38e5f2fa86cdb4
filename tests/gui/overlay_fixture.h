// A capture on a synthetic desktop, shown and active as the capture's start-up leaves it, driven with
// synthetic pointer and key events; shared by the widget tests of the overlay, toolbar and text editor.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture_context.h"
#include "capture/text_edit.h"
#include "capture/toolbar.h"
#include "fake_capture.h"
#include "unit/test_support.h"

namespace lumicrop::test {

// The `expected` lines appear among `messages` in this order (others may lie between).
inline void lines_in_order(const std::vector<std::string>& messages, const std::vector<std::string>& expected) {
    auto at = messages.begin();
    for (const std::string& line : expected) {
        at = std::find(at, messages.end(), line);
        ASSERT_NE(at, messages.end()) << "log line \"" << line << "\" missing, in this order, from:\n"
                                      << ::testing::PrintToString(messages);
        ++at;
    }
}

class OverlayTest : public IsolatedHome {
protected:
    void SetUp() override {
        IsolatedHome::SetUp();
        start();
    }
    // A fresh capture, shown and active as the capture's start-up leaves it, at `scale` physical pixels
    // per logical one.
    void start(double scale = 1.0) {
        capture.reset();
        capture = std::make_unique<FakeCapture>(desktop().width(), desktop().height(), scale, frozen());
        overlay().show();
        overlay().install_shortcuts();
        overlay().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&overlay()));
        // The hint comes right after the first frame.
        ASSERT_TRUE(QTest::qWaitFor([this] { return hint() != nullptr; }));
    }
    void TearDown() override {
        capture.reset();
        IsolatedHome::TearDown();
    }
    virtual QImage frozen() { return {}; }
    virtual QSize desktop() { return {400, 300}; }

    Overlay& overlay() { return capture->overlay(); }
    CaptureContext& ctx() { return capture->ctx; }
    CaptureModel& model() { return capture->model(); }
    QLabel* hint() { return overlay().findChild<QLabel*>(QStringLiteral("hint")); }
    void enable_shortcuts(bool on) {
        const auto shortcuts = overlay().findChildren<QShortcut*>();
        ASSERT_EQ(shortcuts.size(), 5);
        for (QShortcut* shortcut : shortcuts) shortcut->setEnabled(on);
    }

    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, pos, overlay().mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(&overlay(), &event);
    }
    void press(QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, pos, button, button);
    }
    void move(QPointF pos, Qt::MouseButtons held = Qt::LeftButton) {
        mouse(QEvent::MouseMove, pos, Qt::NoButton, held);
    }
    void release(QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
    }
    void drag(QPointF from, QPointF to) {
        press(from);
        move(to);
        release(to);
    }
    // A selection made the way the user makes it: a right click clears the one there is (a press on it
    // would move or resize it), then a drag makes the new one.
    void select(const QRect& r) {
        if (model().has_usable_selection()) press({0, 0}, Qt::RightButton);
        drag(r.topLeft(), r.bottomRight());
        ASSERT_EQ(model().sel(), r);
    }
    // Presses, moves and releases at points in selection coordinates.
    void draw(const QPoint& from, const std::vector<QPoint>& moves) {
        const QPoint origin = model().sel().topLeft();
        press(origin + from);
        for (const QPoint& p : moves) move(origin + p);
        release(origin + (moves.empty() ? from : moves.back()));
    }

    // The toolbar once the first selection has made it, its buttons by name ("btn_rect", "btn_undo", ...),
    // and the open in-place editor (an editor closed but not yet deleted is hidden).
    Toolbar* toolbar() { return overlay().findChild<Toolbar*>(); }
    QToolButton* button(const QString& name) {
        QToolButton* found = toolbar() ? toolbar()->findChild<QToolButton*>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QToolButton* color_button(PaletteColor color) { return button("btn_color_" + color_text(color).mid(1)); }
    void click(QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    TextEdit* editor() {
        TextEdit* open = nullptr;
        for (TextEdit* e : overlay().findChildren<TextEdit*>()) {
            if (!e->isVisible()) continue;
            EXPECT_EQ(open, nullptr) << "two editors open";
            open = e;
        }
        return open;
    }
    // Keys as the window system delivers them: window shortcuts first, then the focus widget, then its
    // parents while nobody accepts them.
    void type_key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(overlay().windowHandle(), key, modifiers);
    }
    bool shortcuts_enabled() {
        const auto shortcuts = overlay().findChildren<QShortcut*>();
        EXPECT_EQ(shortcuts.size(), 5);
        const int on = static_cast<int>(
            std::count_if(shortcuts.begin(), shortcuts.end(), [](QShortcut* s) { return s->isEnabled(); }));
        EXPECT_TRUE(on == 0 || on == 5) << on << " of 5 shortcuts enabled";
        return on == 5;
    }

    std::vector<std::string> log_messages() {
        std::istringstream in(read_bytes(app_dir() / "lumicrop.log"));
        std::vector<std::string> messages;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            messages.push_back(line.size() > 21 ? line.substr(21) : line);  // after "YYYY-mm-dd HH:MM:SS  "
        }
        return messages;
    }

    std::string last_log_message() {
        std::istringstream in(read_bytes(app_dir() / "lumicrop.log"));
        std::string line, last;
        while (std::getline(in, line)) last = line;
        if (!last.empty() && last.back() == '\r') last.pop_back();
        return last.size() > 21 ? last.substr(21) : last;  // after "YYYY-mm-dd HH:MM:SS  "
    }

    // Runs `action` inside the event loop and tells whether it asked the application to quit, which is
    // how a capture ends.
    static bool requests_quit(const std::function<void()>& action) {
        struct QuitSpy : QObject {
            bool seen = false;
            bool eventFilter(QObject*, QEvent* event) override {
                seen = seen || event->type() == QEvent::Quit;
                return false;
            }
        } spy;
        qApp->installEventFilter(&spy);
        QTimer::singleShot(0, [&] {
            action();
            QTimer::singleShot(0, [] { QCoreApplication::exit(2); });  // ends the loop when nothing else did
        });
        QApplication::exec();
        qApp->removeEventFilter(&spy);
        return spy.seen;
    }

    // Calls `handle` with the save dialog once it is open (inside the dialog's own event loop), once.
    // Keep the returned timer until the dialog is expected to have come and gone.
    static std::unique_ptr<QTimer> when_dialog_opens(std::function<void(QFileDialog*)> handle) {
        auto poll = std::make_unique<QTimer>();
        poll->setInterval(10);
        QTimer* timer = poll.get();
        QObject::connect(timer, &QTimer::timeout, [timer, handle = std::move(handle)] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            timer->stop();
            handle(dialog);
        });
        poll->start();
        return poll;
    }

    // Runs `action` inside the event loop and the loop on until the application is asked to quit (a copy
    // quits 950 ms after it), so that no quit is left pending for a later test; false when nothing quits
    // within a minute.
    static bool quits_eventually(const std::function<void()>& action) {
        QTimer::singleShot(0, action);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(60'000);
        return QApplication::exec() == 0;
    }

    std::unique_ptr<FakeCapture> capture;
};

}  // namespace lumicrop::test
