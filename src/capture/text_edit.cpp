#include "capture/text_edit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace lumicrop {

namespace {

const char* const STYLE =
    "QLineEdit{background:rgba(255,255,255,36);border:1px dashed rgba(255,255,255,130);border-radius:3px;"
    "padding:0 3px;color:%1;selection-background-color:#0E639C;}";
constexpr int EDITOR_HEIGHT = TEXT_PX * 3 / 2;  // 30
constexpr int EDITOR_MIN_WIDTH = 160;
constexpr int LOGGED_CHARACTERS = 40;

}  // namespace

TextEdit::TextEdit(const QPointF& rel, PaletteColor color, QWidget* overlay, ShapePtr existing)
    : QLineEdit(overlay), rel_(rel), color_(color), existing_(std::move(existing)) {
    QFont font;  // the default family, as the text is painted
    font.setPixelSize(TEXT_PX);
    setFont(font);
    setStyleSheet(QString::fromLatin1(STYLE).arg(color_text(color)));
    setFixedHeight(EDITOR_HEIGHT);
    setMinimumWidth(EDITOR_MIN_WIDTH);
    adjustSize();  // its natural width; longer text scrolls inside
}

void TextEdit::keyPressEvent(QKeyEvent* event) {
    emit typing();
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Y && held == Qt::ControlModifier) ||
        (event->key() == Qt::Key_Z && held == (Qt::ControlModifier | Qt::ShiftModifier))) {
        redo();
        event->accept();  // never on to the overlay, whose redo is of the marks
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Composing with an input method sends no key events to the editor, only these.
    emit typing();
    QLineEdit::inputMethodEvent(event);
}

QString quoted_for_log(const QString& text) {
    QString out = QStringLiteral("'");
    int count = 0;
    // By code point, so that a character outside the basic plane is never cut in half.
    for (char32_t c : text.toUcs4()) {
        if (count++ == LOGGED_CHARACTERS) break;
        switch (c) {
        case U'\\': out += QStringLiteral("\\\\"); break;
        case U'\'': out += QStringLiteral("\\'"); break;
        case U'\n': out += QStringLiteral("\\n"); break;
        case U'\r': out += QStringLiteral("\\r"); break;
        case U'\t': out += QStringLiteral("\\t"); break;
        default:
            if (c < 0x20 || (c >= 0x7F && c < 0xA0))
                out += QString::asprintf("\\x%02x", static_cast<unsigned>(c));
            else if (c == 0x2028 || c == 0x2029)  // line and paragraph separators
                out += QString::asprintf("\\u%04x", static_cast<unsigned>(c));
            else
                out += QString::fromUcs4(&c, 1);
        }
    }
    return out + QStringLiteral("'");
}

}  // namespace lumicrop
