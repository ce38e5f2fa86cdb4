// The annotation toolbar under the selection: five tools, undo, five colours, and the actions copy, save,
// long capture and quit. It keeps no annotation state: the current tool and colour are the capture
// model's, which its buttons set and its ticks show.
#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QToolButton;

namespace lumicrop {

struct CaptureContext;
class Overlay;

class Toolbar : public QWidget {
    Q_OBJECT

public:
    // What the action buttons do; an empty one does nothing.
    struct Actions {
        std::function<void()> done;    // copy to the clipboard
        std::function<void()> save;    // save to a file
        std::function<void()> quit;    // end the capture
        std::function<void()> undo;    // remove the newest annotation
        std::function<void()> scroll;  // long capture
    };

    // A window of its own, owned by `overlay` and kept above it. The ticks start from the model's tool
    // and colour; the undo button starts disabled.
    Toolbar(QWidget* overlay, CaptureContext& ctx, Actions actions);

    // The undo button is usable exactly when there is something to undo; the overlay says when.
    void set_undo_enabled(bool enabled);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The self-test picks tools through the buttons' own handler.
    friend void _selftest(CaptureContext& ctx, Overlay& overlay);

    QToolButton* add_button(const QString& name, const QIcon& icon, const QString& tooltip, int width);
    void on_tool(QToolButton* button);
    void on_color(QToolButton* button);

    CaptureContext& ctx_;
    Actions actions_;
    QToolButton* btn_rect = nullptr;
    QToolButton* btn_ellipse = nullptr;
    QToolButton* btn_pen = nullptr;
    QToolButton* btn_text = nullptr;
    QToolButton* btn_mosaic = nullptr;
    QList<QToolButton*> tool_buttons;
    QToolButton* btn_undo = nullptr;
    QList<QToolButton*> color_buttons;
    QToolButton* btn_done = nullptr;
    QToolButton* btn_save = nullptr;
    QToolButton* btn_scroll = nullptr;
    QToolButton* btn_quit = nullptr;
};

}  // namespace lumicrop
