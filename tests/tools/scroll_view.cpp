// A window that shows a tall picture in a scrolling view, for the long-capture tests: each wheel step
// scrolls the view by exactly `step` rows.
//
//   scroll_view PICTURE.png X Y WIDTH HEIGHT STEP
//
// The view's top-left corner is at (X, Y) on the screen, with no frame and no scroll bars, so that the
// picture's pixel (px, py) shows at (X + px, Y + py - scrolled). Prints "scrolled N" on standard output
// each time the view has moved to N rows down (the repaint follows), and "scrolled 0" once it is shown.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 7) {
        std::fprintf(stderr, "usage: scroll_view PICTURE.png X Y WIDTH HEIGHT STEP\n");
        return 2;
    }
    QPixmap picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "scroll_view: cannot read %s\n", argv[1]);
        return 1;
    }
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), w = std::atoi(argv[4]), h = std::atoi(argv[5]);
    QApplication::setWheelScrollLines(1);

    auto* label = new QLabel;
    label->setPixmap(picture);
    label->setFixedSize(picture.size());
    label->setContentsMargins(0, 0, 0, 0);
    QScrollArea view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setWidget(label);
    view.verticalScrollBar()->setSingleStep(std::atoi(argv[6]));
    view.setGeometry(x, y, w, h);
    QObject::connect(view.verticalScrollBar(), &QScrollBar::valueChanged, [](int value) {
        // After the events of the wheel step that moved it.
        QTimer::singleShot(0, [value] {
            std::printf("scrolled %d\n", value);
            std::fflush(stdout);
        });
    });
    view.show();
    QTimer::singleShot(0, [] {
        std::printf("scrolled 0\n");
        std::fflush(stdout);
    });
    return app.exec();
}
