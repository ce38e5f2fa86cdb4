#include "longshot/scroll_windows.h"

#include <QBitmap>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "core/identity.h"
#include "core/log.h"
#include "platform/window_style.h"

namespace lumicrop {

namespace {

const QColor BORDER_COLOR(ACCENT_RGB);
constexpr int BORDER_PEN_W = 2;

const char* const PANEL_STYLE =
    "QWidget{background:#1F1F23;border:1px solid #3C3C41;}"
    "QLabel{color:#888;background:#111114;border:1px solid #333;border-radius:4px;}"
    "QPushButton{border:none;border-radius:4px;font-size:13px;padding:5px 12px;}";
const char* const CANCEL_STYLE = "QPushButton{background:#3A3D41;color:#EAEAEA;}QPushButton:hover{background:#4A4D51;}";
const char* const DONE_STYLE = "QPushButton{background:#07C160;color:white;}QPushButton:hover{background:#06AD56;}";
// Two buttons with 12 pixels of padding either side of their two characters need 124 pixels, and a window
// never gets narrower than its layout needs: the panel would grow past its 96 pixels, and on the left of
// the selection it would reach over the region being grabbed. 4 pixels either side fit.
const char* const NARROW_BUTTON_STYLE = "QPushButton{padding:5px 4px;}";

}  // namespace

BorderWindow::BorderWindow(const QRect& geometry) {
    // Clicks pass through to the content being scrolled: the toolkit forwards none, and the window
    // system is told so as well (an empty input region on X11, a transparent layered window on Windows).
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(geometry);
}

void BorderWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    std::string error;
    if (!platform::make_click_through(static_cast<std::uintptr_t>(winId()), error))
        log("scroll border click-through failed: " + error);
}

void BorderWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window is cut down to the frame's own pixels: where no compositor runs, the transparent inside
    // of a translucent window would show black over the region being grabbed.
    QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    paint_frame(painter);
    painter.end();
    setMask(QBitmap::fromImage(shape.createAlphaMask()));
}

void BorderWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_frame(painter);
}

void BorderWindow::paint_frame(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Square corners: the pen's default bevelled join leaves a notch at each corner of so wide a line.
    painter.setPen(QPen(BORDER_COLOR, BORDER_PEN_W, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(1, 1, width() - 3, height() - 3);
}

ScrollPanel::ScrollPanel(const QRect& geometry, std::function<void()> on_finish, std::function<void()> on_cancel) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(PANEL_STYLE));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    preview_ = new QLabel(QString::fromUtf8("等待内容…"), this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setAlignment(Qt::AlignCenter);
    layout->addWidget(preview_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    btn_cancel_ = new QPushButton(QString::fromUtf8("取消"), this);
    btn_cancel_->setObjectName(QStringLiteral("btn_cancel"));
    btn_cancel_->setStyleSheet(QString::fromLatin1(CANCEL_STYLE) + QString::fromLatin1(NARROW_BUTTON_STYLE));
    btn_done_ = new QPushButton(QString::fromUtf8("完成"), this);
    btn_done_->setObjectName(QStringLiteral("btn_done"));
    btn_done_->setStyleSheet(QString::fromLatin1(DONE_STYLE) + QString::fromLatin1(NARROW_BUTTON_STYLE));
    buttons->addWidget(btn_cancel_);
    buttons->addWidget(btn_done_);
    layout->addLayout(buttons);

    connect(btn_cancel_, &QPushButton::clicked, this, [on_cancel = std::move(on_cancel)] { on_cancel(); });
    connect(btn_done_, &QPushButton::clicked, this, [on_finish = std::move(on_finish)] { on_finish(); });
    setGeometry(geometry);
}

QSize ScrollPanel::preview_box() const { return {preview_->width() - 10, preview_->height() - 10}; }

void ScrollPanel::set_preview(const QImage& image) {
    const QSize box = preview_box();
    if (box.width() < 10 || box.height() < 10 || image.isNull()) return;
    preview_->setPixmap(QPixmap::fromImage(image).scaled(box, Qt::KeepAspectRatio, Qt::FastTransformation));
}

}  // namespace lumicrop
