// The long capture's two windows on the live desktop: a thin frame around the region that lets every
// click through, and the side panel with the preview and the cancel and finish buttons.
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace lumicrop {

class BorderWindow : public QWidget {
public:
    // A frameless window above the others on `geometry` (logical desktop pixels): the selection grown by
    // 3 pixels on every side.
    explicit BorderWindow(const QRect& geometry);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paint_frame(QPainter& painter) const;
};

class ScrollPanel : public QWidget {
public:
    // A frameless window above the others on `geometry` (logical desktop pixels); "完成" calls
    // `on_finish`, "取消" calls `on_cancel`.
    ScrollPanel(const QRect& geometry, std::function<void()> on_finish, std::function<void()> on_cancel);

    // Shows `image` in the preview, scaled to fit preview_box() with its aspect ratio kept (fast, unsmoothed);
    // nothing when the preview is smaller than 10 pixels either way.
    void set_preview(const QImage& image);
    // Room for the picture in the preview: the label less 10 pixels each way.
    QSize preview_box() const;

    QLabel* preview() const { return preview_; }
    QPushButton* btn_cancel() const { return btn_cancel_; }
    QPushButton* btn_done() const { return btn_done_; }

private:
    QLabel* preview_;
    QPushButton* btn_cancel_;
    QPushButton* btn_done_;
};

}  // namespace lumicrop
