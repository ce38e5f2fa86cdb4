/*
 * Builds the floating button bar and turns clicks into model changes or callbacks. Each tool and
 * colour button carries its value in a dynamic property; on_tool and on_color read it back, write
 * it to the capture model and then set the ticks to match. Undo and the action buttons change
 * nothing here: they go through run to the functions handed to the constructor.
 */
#include "capture/toolbar.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QToolButton>
#include <QVariant>

#include "capture/capture_context.h"
#include "capture/icons.h"
#include "capture/window_shape.h"
#include "core/log.h"

namespace lumicrop {

namespace {

// A tool button is a QWidget too, so the first rule also matches it; the later rules win and clear
// its background and border. The checked rule comes last, so a ticked button keeps its colour
// under the pointer.
const QString STYLE = QStringLiteral(
    "QWidget{background:#252526;border:1px solid #454545;border-radius:6px;}"
    "QToolButton{background:transparent;border:none;border-radius:4px;}"
    "QToolButton:hover{background:#3A3D41;}"
    "QToolButton:checked{background:#0E639C;}");

constexpr int BUTTON_W = 32;
constexpr int COLOR_BUTTON_W = 22;
constexpr int BUTTON_H = 30;
constexpr int GROUP_GAP = 4;      // between the groups, on top of the layout's spacing
constexpr int CORNER_RADIUS = 6;  // the style sheet's

struct ToolEntry {
    ShapeKind kind;
    const char* tooltip;
};
// The constructor picks the named button pointers by position in this table, so a change of order
// here needs the same change there.
const ToolEntry TOOLS[] = {
    {ShapeKind::rect, "方框：拖拽画矩形（再点一次取消）"},
    {ShapeKind::ellipse, "圆圈：拖拽画椭圆"},
    {ShapeKind::pen, "画笔：自由绘制"},
    {ShapeKind::text, "文字：点击选区内位置直接输入（Enter 落定，Esc 取消）；点击已有文字可拖动/原地编辑"},
    {ShapeKind::mosaic, "马赛克：涂抹打码"},
};

// Calling an empty std::function would throw, so an action that was not supplied is skipped.
void run(const std::function<void()>& action) {
    if (action) action();
}

}  // namespace

// The context is kept by reference and must outlive the bar; the actions are moved in and belong
// to it.
Toolbar::Toolbar(QWidget* overlay, CaptureContext& ctx, Actions actions)
    // The bar never takes the keyboard: a click on it leaves the keys (Enter, Esc, Ctrl+S, Ctrl+Z, and
    // an open text editor's typing) with the overlay.
    : QWidget(overlay, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus),
      ctx_(ctx),
      actions_(std::move(actions)) {
    // Without this attribute a QWidget subclass does not paint the background and border its style
    // sheet gives it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(STYLE);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(2);

    const CaptureModel& model = ctx_.model;
    for (const ToolEntry& tool : TOOLS) {
        QToolButton* button = add_button("btn_" + kind_key(tool.kind), make_icon(tool_icon(tool.kind)),
                                         QString::fromUtf8(tool.tooltip), BUTTON_W);
        button->setCheckable(true);
        button->setChecked(model.tool == tool.kind);
        // on_tool reads this back under the same name and type; both places must change together.
        button->setProperty("tool", QVariant::fromValue(tool.kind));
        // The signal is clicked, not toggled: setChecked emits only toggled, so setting ticks in
        // code does not run the handler again.
        connect(button, &QToolButton::clicked, this, [this, button] { on_tool(button); });
        tool_buttons.append(button);
        row->addWidget(button);
    }
    // These are second pointers to the buttons already in the list, in the order of TOOLS.
    btn_rect = tool_buttons[0];
    btn_ellipse = tool_buttons[1];
    btn_pen = tool_buttons[2];
    btn_text = tool_buttons[3];
    btn_mosaic = tool_buttons[4];
    row->addSpacing(GROUP_GAP);

    btn_undo = add_button("btn_undo", make_icon(IconKind::undo), QString::fromUtf8("撤销上一步 (Ctrl+Z)"), BUTTON_W);
    btn_undo->setEnabled(false);
    connect(btn_undo, &QToolButton::clicked, this, [this] { run(actions_.undo); });
    row->addWidget(btn_undo);
    row->addSpacing(GROUP_GAP);

    for (PaletteColor color : COLORS) {
        // mid(1) drops the number sign, so red becomes "btn_color_FF3B30".
        QToolButton* button = add_button("btn_color_" + color_text(color).mid(1), color_icon(color),
                                         QString::fromUtf8("编辑颜色"), COLOR_BUTTON_W);
        // Replaces the TOOL_ICON size that add_button has just set.
        button->setIconSize(QSize(COLOR_ICON, COLOR_ICON));
        button->setCheckable(true);
        button->setChecked(color == model.color);
        button->setProperty("color", QVariant::fromValue(color));
        connect(button, &QToolButton::clicked, this, [this, button] { on_color(button); });
        color_buttons.append(button);
        row->addWidget(button);
    }
    row->addSpacing(GROUP_GAP);

    // Each row holds the address of the member pointer to fill and a pointer to the Actions member
    // to call, so one loop creates, stores and connects all of these buttons.
    const struct {
        QToolButton** button;
        const char* name;
        IconKind icon;
        const char* tooltip;
        std::function<void()> Actions::*action;
    } action_buttons[] = {
        {&btn_done, "btn_done", IconKind::done, "完成并复制到剪贴板 (Enter)", &Actions::done},
        {&btn_save, "btn_save", IconKind::save, "保存到文件 (Ctrl+S)", &Actions::save},
        {&btn_scroll, "btn_scroll", IconKind::scroll, "长截图：手动滚动页面内容，侧边实时预览，点完成生成",
         &Actions::scroll},
        {&btn_quit, "btn_quit", IconKind::quit, "退出 (Esc)", &Actions::quit},
    };
    for (const auto& entry : action_buttons) {
        *entry.button = add_button(QString::fromLatin1(entry.name), make_icon(entry.icon),
                                   QString::fromUtf8(entry.tooltip), BUTTON_W);
        // The member pointer is copied into the lambda because the table is gone once the
        // constructor returns.
        connect(*entry.button, &QToolButton::clicked, this, [this, action = entry.action] { run(actions_.*action); });
        row->addWidget(*entry.button);
    }
    adjustSize();
}

// The bar is the button's parent and deletes it; placing it in the row is left to the caller.
QToolButton* Toolbar::add_button(const QString& name, const QIcon& icon, const QString& tooltip, int width) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(TOOL_ICON, TOOL_ICON));
    button->setToolTip(tooltip);
    button->setFixedSize(width, BUTTON_H);
    return button;
}

void Toolbar::set_undo_enabled(bool enabled) { btn_undo->setEnabled(enabled); }

void Toolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Done on each resize so that the rounding follows the current size of the window.
    round_window_corners(*this, CORNER_RADIUS);
}

// With the pen current, a click on the pen leaves no tool, while a click on text makes text
// current and clears the pen's tick. At most one tool is ticked afterwards.
void Toolbar::on_tool(QToolButton* button) {
    ctx_.touch();
    const auto tool = button->property("tool").value<ShapeKind>();
    CaptureModel& model = ctx_.model;
    // The click has toggled the button already; the ticks are set here whatever it did.
    if (model.tool == tool) {
        model.tool.reset();  // the pointer drags new selections again
        button->setChecked(false);
    } else {
        model.tool = tool;
        for (QToolButton* other : tool_buttons) other->setChecked(other == button);
    }
    log("tool selected: " + kind_key(tool).toStdString());
}

// Unlike a tool, a colour cannot be switched off: the model holds one at all times, and a click
// only replaces it.
void Toolbar::on_color(QToolButton* button) {
    ctx_.touch();
    ctx_.model.color = button->property("color").value<PaletteColor>();
    // A ticked colour stays ticked when clicked again.
    for (QToolButton* other : color_buttons) other->setChecked(other == button);
}

}  // namespace lumicrop
