// The settings window: the capture hotkey, the save folder, the file-name pattern and autostart.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include "core/config.h"

class QCheckBox;
class QKeyEvent;

namespace lumicrop {

// A read-only field that shows the key combination last pressed in it as hotkey text ("Ctrl+Alt+A").
// Modifiers alone and keys without a name change nothing; Escape gives the focus away.
class HotkeyEdit : public QLineEdit {
public:
    explicit HotkeyEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The window, filled from the configuration read when the process started. "保存" writes the four known
// keys to config.json and the autostart entry, then tells the shell; the window closes once both are
// written, and stays open with what the user entered when either fails.
class Settings : public QWidget {
public:
    explicit Settings(const Config& cfg, QWidget* parent = nullptr);

    void pick_dir();
    void on_save();

private:
    HotkeyEdit* hk;
    QLineEdit* dir;
    QLineEdit* fn;
    QCheckBox* autostart;  // the "auto" check box
};

// The --settings mode: shows the window and ends the process when it closes.
[[noreturn]] void run_settings();

}  // namespace lumicrop
