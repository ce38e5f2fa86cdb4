"""The Windows settings window under Wine beside the Windows shell: a new hotkey pressed with xdotool and saved; the
file, the Run value and the shell's reload on the registered message."""

import re
import subprocess

from desktop import need_program, poll_until
from test_windows_shell import windows_shell  # noqa: F401 (fixture)
from wine_support import wine  # noqa: F401 (fixture)

TITLE = "Grablet v1.10.1 - 设置"


def xdotool(wine, *args):  # noqa: F811
    return subprocess.run([need_program("xdotool", "xdotool"), *args], env=wine.env, capture_output=True,
                          timeout=60).stdout


def visible(wine, name):  # noqa: F811
    return xdotool(wine, "search", "--onlyvisible", "--name", f"^{re.escape(name)}$").split()


def test_new_hotkey_goes_to_the_running_shell(windows_shell, wine):  # noqa: F811
    windows_shell.start()
    settings = wine.start("--settings")
    try:
        window = poll_until(lambda: visible(wine, TITLE), "the settings window", timeout=120)[0]
        # No window manager: the focus follows the pointer. A click in the hotkey field (the top row) gives it
        # the keyboard.
        xdotool(wine, "mousemove", "--window", window, "250", "20", "click", "1")
        xdotool(wine, "key", "--delay", "150", "ctrl+shift+1", "Tab", "Tab", "Tab", "Tab", "space", "Tab", "space")
        box = poll_until(lambda: visible(wine, "Grablet"), "the confirmation", timeout=120)[0]
        xdotool(wine, "mousemove", "--window", box, "20", "20")
        xdotool(wine, "key", "Return")
        assert settings.wait(120) == 0
    finally:
        if settings.poll() is None:
            settings.kill()
            settings.wait()

    saved = (wine.log_path.parent / "config.json").read_bytes().decode()
    assert re.fullmatch(r'\{\r\n  "hotkey": "Ctrl\+Shift\+1",\r\n  "save_dir": ".*\\\\Pictures\\\\截图",\r\n'
                        r'  "filename": "%Y%m%d_%H%M%S",\r\n  "autostart": true\r\n\}', saved), saved
    value = windows_shell.registry_value()
    assert value and value.startswith('"') and value.endswith('lumicrop.exe"'), value
    windows_shell.wait_log("config reloaded")
    messages = wine.log_messages()
    assert "hotkey registered: Ctrl+Shift+1" in messages
    assert any(re.fullmatch(r"reload notified hwnd=\d+", m) for m in messages), messages
