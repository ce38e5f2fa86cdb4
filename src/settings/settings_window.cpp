#include "settings/settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "core/autostart.h"
#include "core/hotkey.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/process_args.h"
#include "platform/native_key.h"
#include "platform/screen_grabber.h"
#include "platform/system.h"
#include "settings/key_names.h"
#include "settings/shell_reload.h"

namespace lumicrop {

namespace {

constexpr int MIN_WIDTH = 460;

// The folder `path` names or, while it does not exist yet (the default one is made by the first save),
// its nearest existing parent; empty for an empty path. The dialog would otherwise open in the process's
// working folder.
QString nearest_existing_folder(const QString& path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) return {};
    QString folder = QFileInfo(QDir::fromNativeSeparators(trimmed)).absoluteFilePath();
    // Climbs one level at a time: with only /home/u present, /home/u/Pictures/Shots goes to
    // /home/u/Pictures and then stops at /home/u. A path that names a file climbs too, to the
    // folder that holds it.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        // A root is its own parent; without this exit a missing drive would loop forever.
        if (parent == folder) return {};
        folder = parent;
    }
    return folder;
}

}  // namespace

HotkeyEdit::HotkeyEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setPlaceholderText(QStringLiteral("点这里然后按下要用的组合键"));
}

// The base handler is not called for any key, so Ctrl+C is recorded as a combination instead of
// copying the text.
void HotkeyEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // A modifier arrives as a press of its own before the main key; returning here keeps the old
    // text until the combination is complete.
    if (key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift || key == Qt::Key_Meta ||
        key == Qt::Key_unknown)
        return;
    if (key == Qt::Key_Escape) {
        clearFocus();
        return;
    }
    // The key by its Windows virtual-key code, so that Shift+1 is "Shift+1" whatever 1 types with Shift.
    const unsigned vk = platform::virtual_key_of_native(event->nativeVirtualKey(), event->nativeScanCode());
    // Ctrl+Alt+A sets MOD_CONTROL (2) and MOD_ALT (1), so mods is 3 and the text becomes
    // "Ctrl+Alt+A".
    const Qt::KeyboardModifiers held = event->modifiers();
    unsigned mods = 0;
    if (held & Qt::ControlModifier) mods |= MOD_CONTROL;
    if (held & Qt::AltModifier) mods |= MOD_ALT;
    if (held & Qt::ShiftModifier) mods |= MOD_SHIFT;
    if (held & Qt::MetaModifier) mods |= MOD_WIN;
    if (std::optional<std::string> text = hotkey_text_of_press(mods, vk)) setText(QString::fromStdString(*text));
}

Settings::Settings(const Config& cfg, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("%1 v%2 - 设置").arg(QString::fromUtf8(APP_TITLE), QString::fromUtf8(APP_VERSION)));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setMinimumWidth(MIN_WIDTH);

    // The fields start without a parent; adding their layouts to the window's own layout makes the
    // window their owner, so none is deleted by hand.
    hk = new HotkeyEdit;
    hk->setObjectName("hk");
    hk->setText(QString::fromStdString(config_hotkey(cfg)));
    // A missing save_dir shows as an empty field, while a missing filename shows the default
    // pattern.
    dir = new QLineEdit(QString::fromStdString(config_text(cfg, "save_dir").value_or("")));
    dir->setObjectName("dir");
    fn = new QLineEdit(QString::fromStdString(config_text(cfg, "filename").value_or(DEFAULT_FILENAME_PATTERN)));
    fn->setObjectName("fn");
    autostart = new QCheckBox(QStringLiteral("开机自动启动（后台常驻）"));
    autostart->setObjectName("auto");
    autostart->setChecked(config_autostart(cfg));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("截图快捷键"), hk);
    auto* dir_row = new QHBoxLayout;
    dir_row->addWidget(dir);
    auto* browse = new QPushButton(QStringLiteral("浏览"));
    browse->setObjectName("btn_browse");
    connect(browse, &QPushButton::clicked, this, &Settings::pick_dir);
    dir_row->addWidget(browse);
    form->addRow(QStringLiteral("保存目录"), dir_row);
    form->addRow(QStringLiteral("文件名格式"), fn);
    form->addRow(QString(), autostart);
    layout->addLayout(form);

    auto* tip =
        new QLabel(QStringLiteral("文件名格式遵循时间格式：%Y 年 %m 月 %d 日 %H 时 %M 分 %S 秒\n"
                                  "保存后新的快捷键立即生效，无需重启程序。"));
    tip->setObjectName("tip");
    tip->setStyleSheet(QStringLiteral("color:#888;font-size:12px;"));
    layout->addWidget(tip);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* save = new QPushButton(QStringLiteral("保存"));
    save->setObjectName("btn_save");
    connect(save, &QPushButton::clicked, this, &Settings::on_save);
    buttons->addWidget(save);
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName("btn_cancel");
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void Settings::pick_dir() {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("选择保存目录"), nearest_existing_folder(dir->text()));
    // A cancelled dialog returns an empty string, which must not wipe the folder already entered.
    if (!chosen.isEmpty()) dir->setText(QDir::toNativeSeparators(chosen));
}

void Settings::on_save() {
    const QString hotkey = hk->text().trimmed();
    const std::optional<HotkeyCode> code = hotkey_to_win32(hotkey.toStdString());
    if (!code) {
        QMessageBox::warning(this, APP_TITLE, QStringLiteral("快捷键无法识别，请重新设置。"));
        return;
    }
    if (takes_a_typed_key(*code)) {
        QMessageBox::warning(this, APP_TITLE,
                             QStringLiteral("单独的字母或数字键不能做快捷键，否则它在任何程序里都无法输入。\n"
                                            "请配合 Ctrl、Alt 或 Win 键（F1–F12 可以单独使用）。"));
        return;
    }
    const QString filename = fn->text().trimmed();
    // A name with a folder separator in it would put the pictures outside the save folder.
    if (!filename.isEmpty() && !name_by_pattern(filename.toStdString())) {
        QMessageBox::warning(this, APP_TITLE,
                             QStringLiteral("按这个文件名格式得不到可用的文件名，请重新设置。\n"
                                            "文件名不能含有 %1，也不能为空或过长。")
                                 .arg(QString::fromUtf8(platform::FORBIDDEN_NAME_CHARACTERS)));
        return;
    }
    const QString folder = dir->text().trimmed();
    // A relative folder would be found from wherever the shell or a capture happens to run, and "~" names
    // no home folder there: "~/截图" would become a folder "~" in the working folder.
    if (!folder.isEmpty() && QDir::isRelativePath(QDir::fromNativeSeparators(folder))) {
        QMessageBox::warning(
            this, APP_TITLE,
            QStringLiteral("保存目录要写完整的路径，例如 %1，请重新设置。")
                .arg(QDir::toNativeSeparators(QString::fromStdString(config_save_dir(Config::object())))));
        return;
    }
    Config record = Config::object();
    record["hotkey"] = hotkey.toStdString();
    record["save_dir"] = folder.toStdString();
    record["filename"] = filename.isEmpty() ? std::string(DEFAULT_FILENAME_PATTERN) : filename.toStdString();
    record["autostart"] = autostart->isChecked();

    std::string config_error, autostart_error;
    const bool written = save_config(record, &config_error);
    const bool registered = set_autostart(autostart->isChecked(), &autostart_error);
    // The shell reads the file: there is something new for it only when the file was written.
    const bool shell_reloads = written && notify_shell_reload();
    const QString takes_effect =
        shell_reloads ? QStringLiteral("快捷键立即生效。") : QStringLiteral("将在截图工具启动后生效。");
    if (!written || !registered) {
        // Nothing is claimed and nothing the user typed is lost: the window stays as it is.
        QStringList problems;
        if (!written)
            problems << QStringLiteral("设置未能保存到 %1：\n%2")
                            .arg(QDir::toNativeSeparators(QString::fromStdString(config_path())),
                                 QString::fromStdString(config_error));
        if (!registered)
            problems << QStringLiteral("开机自动启动未能%1：\n%2")
                            .arg(autostart->isChecked() ? QStringLiteral("开启") : QStringLiteral("关闭"),
                                 QString::fromStdString(autostart_error));
        if (written) problems << QStringLiteral("其余设置已保存，") + takes_effect;
        QMessageBox::warning(this, APP_TITLE, problems.join(QStringLiteral("\n\n")));
        return;
    }
    QMessageBox::information(this, APP_TITLE, QStringLiteral("已保存，") + takes_effect);
    close();
}

void run_settings() {
    // The desktop is reached before the toolkit starts, which would abort the process without one.
    std::string error;
    if (!platform::open_screen_grabber(error)) {
        log("settings failed: " + error);
        platform::write_stderr("lumicrop: settings: " + error + "\n");
        platform::exit_now(1);
    }
    const ProcessArgs args = process_args();
    // Never torn down: the process ends on the spot once the window has closed.
    auto* app = new QApplication(args.argc, args.argv);
    QApplication::setApplicationName(APP_TITLE);
    const LoadedConfig loaded = read_config();
    if (!loaded.readable) log(loaded.problem + "; the settings window shows the defaults, and saving replaces it");
    auto* window = new Settings(loaded.cfg);
    window->show();
    // The user's own settings would be lost without a word by the first save: he is told while he can
    // still cancel and mend the file.
    if (!loaded.readable)
        QMessageBox::warning(window, APP_TITLE,
                             QStringLiteral("无法读取配置文件 %1（%2）。\n"
                                            "窗口里显示的是默认设置，保存会替换这个文件；"
                                            "要保留其中的设置，请点“取消”，改好文件后再打开设置。")
                                 .arg(QDir::toNativeSeparators(QString::fromStdString(config_path())),
                                      QString::fromStdString(loaded.problem)));
    app->exec();
    platform::exit_now(0);
}

}  // namespace lumicrop
