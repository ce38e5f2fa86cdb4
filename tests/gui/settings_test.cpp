// The settings window driven with synthetic key presses and clicks: the hotkey field's keys, what "保存"
// writes, and what it does when the hotkey does not parse or the files cannot be written. The key events
// carry the native codes an X server sends, and the keyboard mapping is the real one of the test's Xvfb.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/config.h"
#include "core/identity.h"
#include "core/paths.h"
#include "platform/system.h"
#include "settings/settings_window.h"

namespace lumicrop {
namespace {

// --- Keys as the X server sends them --------------------------------------------------------------------

// The keycode of the key whose plain or shifted level is `keysym`, from the server's keyboard mapping.
std::uint32_t keycode_of(std::uint32_t keysym) {
    static xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) ADD_FAILURE() << "no X display: the test runs under Xvfb (xvfb-run)";
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> reply(
        xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, count), nullptr),
        &free);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int per = reply->keysyms_per_keycode;
    for (int i = 0; i < count; ++i)
        for (int level = 0; level < 2 && level < per; ++level)
            if (syms[i * per + level] == keysym) return setup->min_keycode + i;
    return 0;
}

struct Key {
    Qt::Key qt;           // what the toolkit makes of it
    std::uint32_t sym;    // the keysym for the modifiers held, as the event carries it
    std::uint32_t plain;  // a keysym of the key itself, to find its keycode
};

void press(QWidget* widget, const Key& key, Qt::KeyboardModifiers mods) {
    const std::uint32_t keycode = keycode_of(key.plain);
    ASSERT_NE(keycode, 0u) << "no key for keysym " << std::hex << key.plain << " in the server's mapping";
    QKeyEvent event(QEvent::KeyPress, key.qt, mods, keycode, key.sym, 0);
    QApplication::sendEvent(widget, &event);
}

constexpr std::uint32_t XK_F5 = 0xffc2, XK_F12 = 0xffc9, XK_Left = 0xff51, XK_Up = 0xff52, XK_KP_1 = 0xffb1,
                        XK_KP_End = 0xff9c, XK_KP_0 = 0xffb0, XK_Shift_L = 0xffe1, XK_Control_L = 0xffe3,
                        XK_Alt_L = 0xffe9, XK_Super_L = 0xffeb, XK_Escape = 0xff1b;

// --- A window on configuration and autostart folders of the test's own ----------------------------------

struct Box {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QWidget* owner;
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        qputenv("HOME", folder.path().toUtf8());
    }

    QString config_file() const { return folder.filePath("Lumicrop/config.json"); }
    QString autostart_file() const { return folder.filePath("autostart/lumicrop.desktop"); }

    void write_config(const QByteArray& bytes) {
        QDir().mkpath(folder.filePath("Lumicrop"));
        QFile file(config_file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray config_bytes() const {
        QFile file(config_file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Settings& open_window() {
        window = std::make_unique<Settings>(load_config());
        window->show();
        return *window;
    }
    template <typename T>
    T* child(const char* name) {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    HotkeyEdit* hk() { return child<HotkeyEdit>("hk"); }

    // Clicks the button `name`; each modal dialog of type T that opens is handed to `answer`, which must
    // close it.
    template <typename T>
    void click_and_answer(const char* name, const std::function<void(T&)>& answer) {
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&answer] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible()) answer(*dialog);
        });
        poll.start();
        child<QPushButton>(name)->click();
    }

    // Clicks "保存"; every message box it opens is recorded and answered with its OK button.
    std::vector<Box> save() {
        std::vector<Box> boxes;
        click_and_answer<QMessageBox>("btn_save", [&boxes](QMessageBox& box) {
            boxes.push_back({box.icon(), box.windowTitle(), box.text(), box.parentWidget()});
            box.button(QMessageBox::Ok)->click();
        });
        return boxes;
    }

    QStringList log_lines() const {
        QFile file(folder.filePath("Lumicrop/lumicrop.log"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList messages;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(platform::LINE_END, Qt::SkipEmptyParts))
            messages << line.mid(21);  // after the time stamp and its two spaces
        return messages;
    }

    QTemporaryDir folder;
    std::unique_ptr<Settings> window;
};

TEST_F(SettingsTest, WindowAsBuilt) {
    write_config(R"({"hotkey": "Shift+F5", "save_dir": "/data/截图", "filename": "x_%H", "autostart": true})");
    Settings& w = open_window();
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Grablet v1.10.1 - 设置"));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w.minimumWidth(), 460);
    EXPECT_FALSE(qobject_cast<QDialog*>(&w)) << "a plain window, not a dialog";
    EXPECT_EQ(hk()->text(), "Shift+F5");
    EXPECT_TRUE(hk()->isReadOnly());
    EXPECT_EQ(hk()->placeholderText(), QString::fromUtf8("点这里然后按下要用的组合键"));
    EXPECT_EQ(child<QLineEdit>("dir")->text(), QString::fromUtf8("/data/截图"));
    EXPECT_EQ(child<QLineEdit>("fn")->text(), "x_%H");
    EXPECT_TRUE(child<QCheckBox>("auto")->isChecked());
    EXPECT_EQ(child<QCheckBox>("auto")->text(), QString::fromUtf8("开机自动启动（后台常驻）"));
    auto* tip = child<QLabel>("tip");
    EXPECT_EQ(tip->text(), QString::fromUtf8("文件名格式遵循时间格式：%Y 年 %m 月 %d 日 %H 时 %M 分 %S 秒\n"
                                             "保存后新的快捷键立即生效，无需重启程序。"));
    EXPECT_EQ(tip->styleSheet(), "color:#888;font-size:12px;");
    EXPECT_EQ(child<QPushButton>("btn_browse")->text(), QString::fromUtf8("浏览"));
    // The buttons sit at the right, "保存" before "取消", below the tip.
    auto* save_button = child<QPushButton>("btn_save");
    auto* cancel = child<QPushButton>("btn_cancel");
    EXPECT_EQ(save_button->text(), QString::fromUtf8("保存"));
    EXPECT_EQ(cancel->text(), QString::fromUtf8("取消"));
    EXPECT_LT(save_button->x(), cancel->x());
    EXPECT_GT(save_button->y(), tip->y());
    EXPECT_GT(cancel->geometry().right(), w.width() - 30);
    // Labels of the form, top to bottom.
    QStringList labels;
    for (QLabel* label : w.findChildren<QLabel*>())
        if (label != tip) labels << label->text();
    EXPECT_EQ(labels, (QStringList{QString::fromUtf8("截图快捷键"), QString::fromUtf8("保存目录"),
                                   QString::fromUtf8("文件名格式")}));
}

// What each key press leaves in the field, which starts as "Ctrl+Alt+Q".
TEST_F(SettingsTest, HotkeyFieldKeys) {
    struct Row {
        const char* name;
        Key key;
        Qt::KeyboardModifiers mods;
        const char* text;  // nullptr: the text stays
    };
    const Qt::KeyboardModifiers ctrl_alt = Qt::ControlModifier | Qt::AltModifier;
    const Qt::KeyboardModifiers all = ctrl_alt | Qt::ShiftModifier | Qt::MetaModifier;
    const Row rows[] = {
        {"Ctrl+Alt+A", {Qt::Key_A, 'a', 'a'}, ctrl_alt, "Ctrl+Alt+A"},
        {"A alone", {Qt::Key_A, 'a', 'a'}, Qt::NoModifier, "A"},
        {"Shift+A is the upper-case key", {Qt::Key_A, 'A', 'a'}, Qt::ShiftModifier, "Shift+A"},
        {"Shift+F5", {Qt::Key_F5, XK_F5, XK_F5}, Qt::ShiftModifier, "Shift+F5"},
        {"Shift+1 types !", {Qt::Key_Exclam, '!', '1'}, Qt::ShiftModifier, "Shift+1"},
        {"every modifier and 0", {Qt::Key_ParenRight, ')', '0'}, all, "Ctrl+Alt+Shift+Win+0"},
        {"F12", {Qt::Key_F12, XK_F12, XK_F12}, Qt::NoModifier, "F12"},
        {"Win+S", {Qt::Key_S, 's', 's'}, Qt::MetaModifier, "Win+S"},
        {"Left", {Qt::Key_Left, XK_Left, XK_Left}, Qt::NoModifier, nullptr},
        {"Ctrl+Up", {Qt::Key_Up, XK_Up, XK_Up}, Qt::ControlModifier, nullptr},
        {"comma", {Qt::Key_Comma, ',', ','}, Qt::NoModifier, nullptr},
        {"Ctrl+Alt+semicolon", {Qt::Key_Semicolon, ';', ';'}, ctrl_alt, nullptr},
        {"Ctrl+Alt+Space", {Qt::Key_Space, ' ', ' '}, ctrl_alt, nullptr},
        {"keypad 1 with Num Lock", {Qt::Key_1, XK_KP_1, XK_KP_1}, Qt::KeypadModifier, nullptr},
        {"Ctrl+keypad 0", {Qt::Key_0, XK_KP_0, XK_KP_0}, Qt::ControlModifier | Qt::KeypadModifier, nullptr},
        {"keypad 1 without Num Lock", {Qt::Key_End, XK_KP_End, XK_KP_1}, Qt::KeypadModifier, nullptr},
        {"Ctrl alone", {Qt::Key_Control, XK_Control_L, XK_Control_L}, Qt::ControlModifier, nullptr},
        {"Alt alone", {Qt::Key_Alt, XK_Alt_L, XK_Alt_L}, Qt::AltModifier, nullptr},
        {"Shift alone", {Qt::Key_Shift, XK_Shift_L, XK_Shift_L}, Qt::ShiftModifier, nullptr},
        {"Windows key alone", {Qt::Key_Meta, XK_Super_L, XK_Super_L}, Qt::MetaModifier, nullptr},
        {"Windows key alone, as X11 names it", {Qt::Key_Super_L, XK_Super_L, XK_Super_L}, Qt::MetaModifier, nullptr},
        {"a key the toolkit does not know", {Qt::Key_unknown, 'a', 'a'}, Qt::ControlModifier, nullptr},
    };
    open_window();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hk()->setText("Ctrl+Alt+Q");
        press(hk(), row.key, row.mods);
        EXPECT_EQ(hk()->text(), row.text ? QString(row.text) : QString("Ctrl+Alt+Q"));
    }
}

TEST_F(SettingsTest, EscapeGivesTheFocusAwayAndKeepsTheText) {
    Settings& w = open_window();
    QApplication::setActiveWindow(&w);
    hk()->setFocus();
    ASSERT_TRUE(hk()->hasFocus());
    press(hk(), {Qt::Key_Escape, XK_Escape, XK_Escape}, Qt::NoModifier);
    EXPECT_FALSE(hk()->hasFocus());
    EXPECT_EQ(hk()->text(), DEFAULT_HOTKEY);
}

TEST_F(SettingsTest, SavesTheFourKeysInOrderAndCloses) {
    // Keys of its own and blanks around the texts; the file-name field is left empty.
    write_config(R"({"theme": "dark", "hotkey": "Ctrl+Alt+A", "extra": [1, {"a": 2}], "autostart": false})");
    Settings& w = open_window();
    press(hk(), {Qt::Key_K, 'K', 'k'}, Qt::ControlModifier | Qt::ShiftModifier);
    child<QLineEdit>("dir")->setText(QString::fromUtf8("  /data/截图 \t"));
    child<QLineEdit>("fn")->setText("   ");
    child<QCheckBox>("auto")->setChecked(true);

    const std::vector<Box> boxes = save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes[0].title, "Grablet");
    // No shell runs here: the new hotkey takes effect when the tool starts.
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("已保存，将在截图工具启动后生效。"));
    EXPECT_EQ(boxes[0].owner, &w);
    EXPECT_FALSE(w.isVisible()) << "closed after the confirmation";

    EXPECT_EQ(config_bytes(),
              QString::fromUtf8("{\r\n  \"hotkey\": \"Ctrl+Shift+K\",\r\n  \"save_dir\": \"/data/截图\",\r\n"
                                "  \"filename\": \"%Y%m%d_%H%M%S\",\r\n  \"autostart\": true\r\n}")
                  .toUtf8());
    EXPECT_TRUE(QFile::exists(autostart_file()));
    const QStringList log = log_lines();
    EXPECT_TRUE(log.contains("autostart -> True")) << log.join('\n').toStdString();
    EXPECT_EQ(log.last(), "reload notified hwnd=None") << "no shell: broadcast";
}

TEST_F(SettingsTest, UntickedBoxRemovesTheAutostartEntry) {
    write_config(R"({"autostart": true})");
    QDir().mkpath(folder.filePath("autostart"));
    QFile entry(autostart_file());
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    open_window();
    ASSERT_TRUE(child<QCheckBox>("auto")->isChecked());
    child<QCheckBox>("auto")->setChecked(false);
    ASSERT_EQ(save().size(), 1u);
    EXPECT_FALSE(QFile::exists(autostart_file()));
    EXPECT_TRUE(config_bytes().contains("\"autostart\": false"));
}

TEST_F(SettingsTest, HandEditedHotkeyRefusedUntilANewCombinationIsPressed) {
    const QByteArray hand_edited = R"({"hotkey": " Ctrl+Space ", "filename": "x"})";
    write_config(hand_edited);
    Settings& w = open_window();
    EXPECT_EQ(hk()->text(), " Ctrl+Space ") << "shown as the file has it";

    std::vector<Box> boxes = save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].title, "Grablet");
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("快捷键无法识别，请重新设置。"));
    EXPECT_EQ(boxes[0].owner, &w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(config_bytes(), hand_edited) << "nothing written";
    EXPECT_FALSE(QFile::exists(autostart_file()));

    press(hk(), {Qt::Key_F5, XK_F5, XK_F5}, Qt::AltModifier);
    boxes = save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_TRUE(config_bytes().startsWith("{\r\n  \"hotkey\": \"Alt+F5\",\r\n"));
    EXPECT_FALSE(w.isVisible());
}

// A pattern that gives no file name in the folder would put the pictures elsewhere: above it ("../"), at
// an absolute path, or in a hidden ".png" when it gives nothing. It is refused like a hotkey that does not
// parse, and a proper one is then saved.
TEST_F(SettingsTest, AFileNamePatternThatLeavesTheFolderIsRefused) {
    const QByteArray hand_edited = R"({"hotkey": "Ctrl+Alt+A", "filename": "../../outside_%H"})";
    const std::string patterns[] = {"../../outside_%H", "%Y/%m", "/tmp/shot", "%D", "..", std::string(300, 'x')};
    for (const std::string& pattern : patterns) {
        SCOPED_TRACE(pattern);
        write_config(hand_edited);
        Settings& w = open_window();
        EXPECT_EQ(child<QLineEdit>("fn")->text(), "../../outside_%H") << "shown as the file has it";
        child<QLineEdit>("fn")->setText(QString::fromStdString(pattern));

        std::vector<Box> boxes = save();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes[0].owner, &w);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8("按这个文件名格式得不到可用的文件名，请重新设置。\n"
                                                   "文件名不能含有 /，也不能为空或过长。"));
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(child<QLineEdit>("fn")->text().toStdString(), pattern) << "what the user typed stays";
        EXPECT_EQ(config_bytes(), hand_edited) << "nothing written";
        EXPECT_FALSE(QFile::exists(autostart_file()));
    }

    child<QLineEdit>("fn")->setText(QString::fromUtf8(" 截图 %Y-%m-%d %H.%M "));
    const std::vector<Box> boxes = save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_TRUE(config_bytes().contains(QString::fromUtf8("\"filename\": \"截图 %Y-%m-%d %H.%M\"").toUtf8()));
}

// A config.json the user made read-only is left as it is, and the window says so and keeps what was
// entered.
TEST_F(SettingsTest, AReadOnlyConfigurationIsNotReplaced) {
    const QByteArray locked = R"({"hotkey": "Ctrl+Alt+A", "filename": "x"})";
    write_config(locked);
    QFile::setPermissions(config_file(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    Settings& w = open_window();
    press(hk(), {Qt::Key_B, 'b', 'b'}, Qt::ControlModifier);

    const std::vector<Box> boxes = save();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].text.section('\n', 0, 1),
              QString::fromUtf8("设置未能保存到 %1：\ncannot write %1: the file is read-only").arg(config_file()))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(hk()->text(), "Ctrl+B");
    EXPECT_EQ(config_bytes(), locked);
    EXPECT_FALSE(QFile::permissions(config_file()) & QFile::WriteOwner) << "still read-only";
    EXPECT_TRUE(log_lines().contains("save_config failed: cannot write " + config_file() + ": the file is read-only"))
        << log_lines().join('\n').toStdString();
}

// A folder that is not a full path would be found from the working folder of whichever process saves:
// "~/截图" would make a folder named "~" there. It is refused; an empty field (the default folder) is not.
TEST_F(SettingsTest, ASaveFolderThatIsNotAFullPathIsRefused) {
    const QByteArray hand_edited = R"({"hotkey": "Ctrl+Alt+A", "save_dir": "~/截图"})";
    for (const char* typed : {"~/截图", "截图", "./shots", "../shots", " ~ "}) {
        SCOPED_TRACE(typed);
        write_config(hand_edited);
        Settings& w = open_window();
        EXPECT_EQ(child<QLineEdit>("dir")->text(), QString::fromUtf8("~/截图")) << "shown as the file has it";
        child<QLineEdit>("dir")->setText(QString::fromUtf8(typed));

        const std::vector<Box> boxes = save();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes[0].text,
                  QString::fromUtf8("保存目录要写完整的路径，例如 %1/Pictures/截图，请重新设置。").arg(folder.path()));
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(child<QLineEdit>("dir")->text(), QString::fromUtf8(typed)) << "what the user typed stays";
        EXPECT_EQ(config_bytes(), hand_edited) << "nothing written";
    }

    for (const char* typed : {"", "/data/截图 和 spaces"}) {
        SCOPED_TRACE(typed);
        write_config(hand_edited);
        open_window();
        child<QLineEdit>("dir")->setText(QString::fromUtf8(typed));
        const std::vector<Box> boxes = save();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
        EXPECT_TRUE(config_bytes().contains(QString::fromUtf8("\"save_dir\": \"%1\"").arg(typed).toUtf8()));
    }
}

TEST_F(SettingsTest, ValuesOfTheWrongTypeCountAsMissing) {
    write_config(R"({"hotkey": 5, "save_dir": ["a"], "filename": null, "autostart": "yes"})");
    open_window();
    EXPECT_EQ(hk()->text(), DEFAULT_HOTKEY);
    EXPECT_EQ(child<QLineEdit>("dir")->text(), "");
    EXPECT_EQ(child<QLineEdit>("fn")->text(), "%Y%m%d_%H%M%S");
    EXPECT_FALSE(child<QCheckBox>("auto")->isChecked());
}

// "浏览" opens the choose-a-folder dialog over the window, in the folder the field names or the nearest
// one that exists. A chosen folder replaces the field's text; a cancelled dialog leaves it.
TEST_F(SettingsTest, BrowsePicksAFolder) {
    const QString start = folder.filePath("start"), picked = folder.filePath("start/picked 截图");
    ASSERT_TRUE(QDir().mkpath(picked));
    write_config(QStringLiteral(R"({"save_dir": "%1"})").arg(start).toUtf8());
    open_window();
    QLineEdit* field = child<QLineEdit>("dir");

    struct Seen {
        QString title;
        QWidget* owner;
        QString directory;
    };
    // Clicks "浏览" and answers the dialog with `answer` once it shows.
    auto browse = [&](const std::function<void(QFileDialog&)>& answer) {
        std::optional<Seen> seen;
        click_and_answer<QFileDialog>("btn_browse", [&](QFileDialog& dialog) {
            seen = Seen{dialog.windowTitle(), dialog.parentWidget(), dialog.directory().absolutePath()};
            answer(dialog);
        });
        return seen;
    };

    std::optional<Seen> seen = browse([](QFileDialog& dialog) { dialog.reject(); });
    ASSERT_TRUE(seen) << "no dialog";
    EXPECT_EQ(seen->title, QString::fromUtf8("选择保存目录"));
    EXPECT_EQ(seen->owner, window.get());
    EXPECT_EQ(seen->directory, start);
    EXPECT_EQ(field->text(), start) << "cancelled: the text stays";

    // A folder that does not exist yet (the default one, before the first save): its nearest parent.
    field->setText(start + "/not yet/made");
    seen = browse([](QFileDialog& dialog) { dialog.reject(); });
    ASSERT_TRUE(seen) << "no dialog";
    EXPECT_EQ(seen->directory, start);

    seen = browse([&](QFileDialog& dialog) {
        dialog.setDirectory(picked);
        QMetaObject::invokeMethod(&dialog, "accept");  // what its "Choose" button does
    });
    ASSERT_TRUE(seen) << "no dialog";
    EXPECT_EQ(field->text(), picked);
}

// A save that fails says what could not be saved and why, claims nothing, keeps the window and what was
// typed, and tells the shell only when the file was written. A file standing where a folder must be makes
// each write fail (a read-only folder would not stop the root user the tests may run as).
TEST_F(SettingsTest, FailingSaveWarnsAndKeepsTheWindow) {
    struct Row {
        const char* name;
        bool config_blocked;
        bool autostart_blocked;
    };
    const Row rows[] = {{"config folder", true, false}, {"autostart folder", false, true}, {"both", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir base;
        qputenv("XDG_CONFIG_HOME", base.path().toUtf8());
        auto block = [&base](const char* name) {
            QFile file(base.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        };
        if (row.config_blocked) block("Lumicrop");
        if (row.autostart_blocked) block("autostart");
        Settings& w = open_window();
        press(hk(), {Qt::Key_B, 'b', 'b'}, Qt::ControlModifier);
        child<QLineEdit>("dir")->setText("/shots");
        child<QCheckBox>("auto")->setChecked(true);

        const std::vector<Box> boxes = save();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes[0].title, "Grablet");
        EXPECT_EQ(boxes[0].owner, &w);
        const QString text = boxes[0].text;
        if (row.config_blocked) {
            EXPECT_FALSE(text.contains(QString::fromUtf8("已保存"))) << text.toStdString();
        }
        EXPECT_EQ(text.contains(QString::fromUtf8("设置未能保存到")), row.config_blocked) << text.toStdString();
        EXPECT_EQ(text.contains(QString::fromUtf8("开机自动启动未能开启")), row.autostart_blocked)
            << text.toStdString();
        EXPECT_EQ(text.contains(QString::fromUtf8("其余设置已保存")), !row.config_blocked) << text.toStdString();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(hk()->text(), "Ctrl+B");
        EXPECT_EQ(child<QLineEdit>("dir")->text(), "/shots");
        EXPECT_TRUE(child<QCheckBox>("auto")->isChecked());
        EXPECT_EQ(QFile::exists(base.filePath("autostart/lumicrop.desktop")), !row.autostart_blocked);
        // The log is in the blocked folder too when the file could not be written; the shell hears of a
        // save only when the file is new.
        if (!row.config_blocked) {
            QFile log(base.filePath("Lumicrop/lumicrop.log"));
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            const QByteArray lines = log.readAll();
            EXPECT_TRUE(lines.contains("set_autostart failed: "));
            EXPECT_TRUE(lines.contains("reload notified hwnd=None"));
        }
    }
}

}  // namespace
}  // namespace lumicrop
