"""The settings window as the real executable shows it: a new hotkey pressed with xdotool and saved, the file, the
autostart entry and the running shell's reload, and a save with no shell running. The screenshot of the window is
kept in the build's screenshots folder."""

import os
import re
import subprocess
from pathlib import Path

import pytest
from desktop import need_program, poll_until
from test_shell import Shell, desktop, private_copy, shell  # noqa: F401 (fixtures)

TITLE = "Grablet v1.10.1 - 设置"


class SettingsWindow:
    """One --settings process and its window, driven from the keyboard as a user would."""

    def __init__(self, lumicrop, env):
        self.lumicrop = lumicrop
        self.env = lumicrop.env(**env)
        self.xdotool = need_program("xdotool", "xdotool")
        self.process = subprocess.Popen([lumicrop.exe, "--settings"], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.window = poll_until(lambda: self.visible(TITLE), "the settings window")[0]
        # No window manager: the window is given the keyboard here; the hotkey field is first in line.
        self.xdo("windowfocus", "--sync", self.window)

    def xdo(self, *args):
        return subprocess.run([self.xdotool, *args], env=self.env, check=True, capture_output=True, timeout=30).stdout

    def visible(self, name):
        found = subprocess.run([self.xdotool, "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"],
                               env=self.env, capture_output=True, timeout=30)
        return found.stdout.split()

    def keys(self, *keys):
        self.xdo("key", "--delay", "100", *keys)

    def answer_box(self, screenshot=None):
        """Presses OK on the message box the window opens (titled as the program), after taking a screenshot
        of it when `screenshot` names one."""
        box = poll_until(lambda: self.visible("Grablet"), "the message box")[0]
        if screenshot:
            self.screenshot(screenshot)
        self.xdo("windowfocus", "--sync", box)
        self.keys("Return")

    def screenshot(self, name):
        folder = Path(os.environ.get("LUMICROP_SCREENSHOTS") or self.lumicrop.home.parent)
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run([need_program("import", "imagemagick"), "-window", "root", str(folder / name)], env=self.env,
                       check=True, timeout=60)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(30)


@pytest.fixture
def settings(lumicrop):
    opened = []

    def start(**env):
        window = SettingsWindow(lumicrop, env)
        opened.append(window)
        return window

    yield start
    for window in opened:
        window.stop()


def save_with_new_hotkey(window, combination, tick_autostart):
    """Presses the combination in the hotkey field, ticks the autostart box, saves and confirms."""
    window.keys(combination)
    # Tab: folder, 浏览, file name, the check box; then 保存.
    window.keys("Tab", "Tab", "Tab", "Tab")
    if tick_autostart:
        window.keys("space")
    window.keys("Tab", "space")
    window.answer_box()
    assert window.process.wait(30) == 0, window.process.stderr.read()


def four_keys(hotkey, save_dir, filename, autostart):
    return ('{\r\n  "hotkey": "%s",\r\n  "save_dir": "%s",\r\n  "filename": "%s",\r\n  "autostart": %s\r\n}'
            % (hotkey, save_dir, filename, "true" if autostart else "false")).encode()


def test_new_hotkey_goes_to_the_running_shell(shell, desktop, lumicrop, settings):
    config = lumicrop.config_path
    lumicrop.write_config('{"hotkey": "Ctrl+Alt+A", "save_dir": "/data/截图", "filename": "", "other": 1}')
    s = shell()
    s.item()
    s.wait_log("hotkey registered: Ctrl+Alt+A")

    window = settings(**desktop.shell_env())
    window.screenshot("settings.png")
    save_with_new_hotkey(window, "ctrl+shift+1", tick_autostart=True)

    # Shift+1 is named by its key, not by the "!" it types.
    assert config.read_bytes() == four_keys("Ctrl+Shift+1", "/data/截图", "%Y%m%d_%H%M%S", True)
    entry = lumicrop.config / "autostart" / "lumicrop.desktop"
    assert f'Exec="{lumicrop.exe}"\n' in entry.read_text()
    s.wait_log("config reloaded")
    messages = lumicrop.log_messages()
    assert "hotkey registered: Ctrl+Shift+1" in messages
    [notified] = [m for m in messages if m.startswith("reload notified hwnd=")]
    assert re.fullmatch(r"reload notified hwnd=\d+", notified), notified

    # The old combination, then the new one, then a second start of the shell, whose message reaches the shell
    # after both key presses: by its answer, one capture in all means that only the new combination started one.
    window.keys("ctrl+alt+a", "ctrl+shift+1")
    assert s.run_again() == 0
    s.wait_log("showme: notified user")
    assert lumicrop.log_messages().count("spawn --capture ok") == 1
    s.wait_log("capture lock acquired")


def save_with_new_hotkey_and_look(window, combination, screenshot):
    window.keys(combination)
    window.keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
    window.answer_box(screenshot=screenshot)
    assert window.process.wait(30) == 0
    return window.process.stderr.read().decode()


def test_saving_with_no_shell_running(lumicrop, settings):
    window = settings()
    # The confirmation says the settings take effect when the tool starts (seen on the screenshot).
    stderr = save_with_new_hotkey_and_look(window, "alt+F5", "settings-saved-no-shell.png")
    assert "ClientMessage" not in stderr and "qt." not in stderr, stderr  # the broadcast passed the window by
    config = lumicrop.config_path
    default_dir = lumicrop.home / "Pictures" / "截图"
    assert config.read_bytes() == four_keys("Alt+F5", str(default_dir), "%Y%m%d_%H%M%S", False)
    assert not (lumicrop.config / "autostart" / "lumicrop.desktop").exists()
    messages = lumicrop.log_messages()
    assert messages[-2:] == ["autostart -> False", "reload notified hwnd=None"]


def test_a_configuration_that_is_not_json(lumicrop, settings):
    # Cut short by a crash, or a comma too many: the window shows the defaults and says so, in the log and to
    # the user before he saves, as saving replaces the file.
    config = lumicrop.config_path
    broken = b'{"hotkey": "Ctrl+Shift+Q", "save_dir": "/data",'
    lumicrop.write_config(broken)
    window = settings()
    assert lumicrop.log_messages() == [
        "config.json is not a JSON object; the settings window shows the defaults, and saving replaces it"]
    window.answer_box(screenshot="settings-config-not-json.png")
    assert config.read_bytes() == broken
    window.xdo("windowfocus", "--sync", window.window)
    window.keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")  # saved as shown
    window.answer_box()
    assert window.process.wait(30) == 0
    default_dir = lumicrop.home / "Pictures" / "截图"
    assert config.read_bytes() == four_keys("Ctrl+Alt+A", str(default_dir), "%Y%m%d_%H%M%S", False)


def test_a_save_that_fails_keeps_the_window(lumicrop, settings):
    # A file where the configuration folder belongs: nothing can be written there.
    lumicrop.config.mkdir()
    (lumicrop.config / "Lumicrop").write_bytes(b"")
    window = settings()
    window.keys("ctrl+alt+b")
    window.keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
    window.answer_box(screenshot="settings-save-failed.png")
    # Still open; a second save after the cause is gone works, with what was typed.
    assert window.process.poll() is None
    assert window.visible(TITLE)
    (lumicrop.config / "Lumicrop").unlink()
    window.xdo("windowfocus", "--sync", window.window)
    window.keys("space")  # 保存 still has the focus
    window.answer_box()
    assert window.process.wait(30) == 0
    assert lumicrop.config_path.read_bytes().startswith(b'{\r\n  "hotkey": "Ctrl+Alt+B"')


def test_a_hotkey_another_program_holds(shell, desktop, lumicrop, settings, tmp_path):
    s = shell()
    s.item()
    window = settings(**desktop.shell_env())
    window.keys("ctrl+alt+b")
    # Then a shell of another logon on the same display, with a configuration of its own, takes Ctrl+Alt+B.
    other_config = tmp_path / "other-config"
    (other_config / "Lumicrop").mkdir(parents=True)
    (other_config / "Lumicrop" / "config.json").write_text('{"hotkey": "Ctrl+Alt+B"}')
    other_log = other_config / "Lumicrop" / "lumicrop.log"
    other = subprocess.Popen([lumicrop.exe], env=lumicrop.env(**dict(desktop.shell_env(), XDG_RUNTIME_DIR=str(
        lumicrop.home), XDG_CONFIG_HOME=str(other_config))), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    try:
        poll_until(lambda: other_log.exists() and "hotkey registered: Ctrl+Alt+B" in other_log.read_text(),
                   "the other shell")
        window.xdo("windowfocus", "--sync", window.window)
        window.keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
        window.answer_box()
        assert window.process.wait(30) == 0
        s.wait_log("config reloaded")
        assert "hotkey register FAILED: Ctrl+Alt+B" in lumicrop.log_messages()
        poll_until(lambda: ("Grablet", "快捷键 Ctrl+Alt+B 已被其他程序占用，右键托盘图标可截图") in desktop.notifications(),
                   "the balloon for a taken hotkey")
        assert s.item().property("ToolTip")[2] == "Grablet v1.10.1 by vemko  (快捷键被占用)"
    finally:
        other.kill()
        other.wait()


@pytest.mark.parametrize("keys", [["a"], ["shift+7"]], ids=["letter", "shift-digit"])
def test_a_key_that_types_is_refused(lumicrop, settings, keys):
    # Taken as the hotkey, the key could no longer be typed anywhere: the window says so and keeps it.
    window = settings()
    window.keys(*keys)
    window.keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
    window.answer_box(screenshot=f"settings-refused-{keys[0].replace('+', '-')}.png")
    assert window.process.poll() is None and window.visible(TITLE)
    assert not lumicrop.config_path.exists()
    # With Ctrl the same key is fine.
    window.xdo("windowfocus", "--sync", window.window)
    window.keys("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "ctrl+" + keys[0])
    window.keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
    window.answer_box()
    assert window.process.wait(30) == 0
    hotkey = {"a": "Ctrl+A", "shift+7": "Ctrl+Shift+7"}[keys[0]]
    assert lumicrop.config_path.read_bytes().startswith(b'{\r\n  "hotkey": "%s"' % hotkey.encode())
