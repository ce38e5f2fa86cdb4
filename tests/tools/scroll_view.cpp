// A window that shows a tall picture in a scrolling view, for the long-capture tests: each wheel step
// scrolls the view by exactly `step` rows. Pictures that stay put may frame the view, as the header,
// footer and sidebar of a web application do.
//
//   scroll_view PICTURE.png X Y WIDTH HEIGHT STEP [--header H.png] [--footer F.png] [--sidebar S.png]
//
// The window's top-left corner is at (X, Y) on the screen, with no frame and no scroll bars. The header
// fills its top rows and the footer its bottom rows, each as tall as its picture; the sidebar lies at the
// left between them, as wide as its picture; the view fills the rest. The picture's pixel (px, py) thus
// shows at (X + sidebar width + px, Y + header height + py - scrolled). Prints "scrolled N" on standard
// output each time the view has moved to N rows down (the repaint follows), and "scrolled 0" once it is
// shown.
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A label showing `path` pixel for pixel, or nothing when the option was not given.
QLabel* fixed_picture(const char* path) {
    if (!path) return nullptr;
    QPixmap picture(QString::fromLocal8Bit(path));
    if (picture.isNull()) {
        std::fprintf(stderr, "scroll_view: cannot read %s\n", path);
        std::exit(1);
    }
    auto* label = new QLabel;
    label->setPixmap(picture);
    label->setFixedSize(picture.size());
    label->setContentsMargins(0, 0, 0, 0);
    return label;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* parts[3] = {nullptr, nullptr, nullptr};  // header, footer, sidebar
    const char* const names[3] = {"--header", "--footer", "--sidebar"};
    int plain = argc;
    for (int i = 7; i < argc; i += 2) {
        const auto name =
            std::find_if(std::begin(names), std::end(names), [&](const char* n) { return !std::strcmp(argv[i], n); });
        if (name == std::end(names) || i + 1 >= argc) {
            plain = -1;
            break;
        }
        parts[name - std::begin(names)] = argv[i + 1];
    }
    if (argc < 7 || plain < 0) {
        std::fprintf(stderr,
                     "usage: scroll_view PICTURE.png X Y WIDTH HEIGHT STEP [--header H.png] [--footer F.png] "
                     "[--sidebar S.png]\n");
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
    auto* view = new QScrollArea;
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setWidget(label);
    view->verticalScrollBar()->setSingleStep(std::atoi(argv[6]));

    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    auto* column = new QVBoxLayout(&window);
    auto* middle = new QHBoxLayout;
    for (QBoxLayout* layout : {static_cast<QBoxLayout*>(column), static_cast<QBoxLayout*>(middle)}) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    if (QLabel* header = fixed_picture(parts[0])) column->addWidget(header);
    if (QLabel* sidebar = fixed_picture(parts[2])) middle->addWidget(sidebar, 0, Qt::AlignTop);
    middle->addWidget(view, 1);
    column->addLayout(middle, 1);
    if (QLabel* footer = fixed_picture(parts[1])) column->addWidget(footer);
    window.setGeometry(x, y, w, h);

    QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, [](int value) {
        // After the events of the wheel step that moved it.
        QTimer::singleShot(0, [value] {
            std::printf("scrolled %d\n", value);
            std::fflush(stdout);
        });
    });
    window.show();
    QTimer::singleShot(0, [] {
        std::printf("scrolled 0\n");
        std::fflush(stdout);
    });
    return app.exec();
}
