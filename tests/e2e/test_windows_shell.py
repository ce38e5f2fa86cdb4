"""The Windows shell under Wine: single instance and hand-over, stale mutex recovery, the hotkey, and commands
and messages posted by another process (autostart in the registry and config.json, reload, exit)."""

import json
import shutil
import subprocess
import time
from pathlib import Path

import pytest
from desktop import poll_until
from wine_support import wine  # noqa: F401  (fixture)

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
SHELL_CLASS = "LumicropShellWnd_v1"
WM_COMMAND = "273"
ID_EXIT, ID_AUTOSTART = "1004", "1005"


class WindowsShell:
    def __init__(self, wine):
        self.wine = wine
        self.probe = str(Path(wine.exe).parent / "shell_probe.exe")
        self.process = None
        self.holders = []

    def start(self):
        self.process = self.wine.start()
        poll_until(lambda: "shell started" in self.wine.log_messages() or self.process.poll() is not None,
                   "the shell to start", timeout=120)

    def wait_log(self, message, count=1):
        poll_until(lambda: self.wine.log_messages().count(message) >= count, f"log line {message!r}", timeout=120)

    def post(self, *message):
        run = subprocess.run(["wine", self.probe, "post", SHELL_CLASS, *message], env=self.wine.env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        assert run.stdout.strip() == b"posted", run

    def hold(self, what, exe=None):
        """Starts a probe that holds the mutex or the hotkey; returns once it says it holds it."""
        out = self.wine.prefix.parent / f"holder-{len(self.holders)}.txt"
        with open(out, "wb") as sink:
            holder = subprocess.Popen(["wine", exe or self.probe, what], env=self.wine.env, stdin=subprocess.DEVNULL,
                                      stdout=sink, stderr=subprocess.DEVNULL)
        self.holders.append(holder)
        return poll_until(lambda: out.read_bytes().strip(), f"the probe holding the {what[5:]}", timeout=120)

    def registry_value(self):
        run = subprocess.run(["wine", "reg", "query", RUN_KEY, "/v", "Lumicrop"], env=self.wine.env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if run.returncode != 0:
            return None
        line = next(l for l in run.stdout.decode(errors="replace").splitlines() if "Lumicrop" in l)
        return line.split("REG_SZ", 1)[1].strip()

    def exit(self):
        if self.process and self.process.poll() is None:
            self.post(WM_COMMAND, ID_EXIT)
            return self.process.wait(120)
        return self.process.returncode if self.process else None

    def stop(self):
        try:
            self.exit()
        finally:
            for p in [self.process, *self.holders]:
                if p and p.poll() is None:
                    p.kill()
                    p.wait()


@pytest.fixture
def windows_shell(wine):  # noqa: F811
    # A clean start: no log, no configuration, no Run value.
    for path in (wine.log_path, wine.log_path.parent / "config.json"):
        if path.exists():
            path.unlink()
    subprocess.run(["wine", "reg", "delete", RUN_KEY, "/v", "Lumicrop", "/f"], env=wine.env, stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=120)
    shell = WindowsShell(wine)
    yield shell
    shell.stop()


def test_second_start_hands_over_and_exit(windows_shell, wine):  # noqa: F811
    windows_shell.start()
    assert wine.log_messages()[:2] == ["hotkey registered: Ctrl+Alt+A", "shell started"]
    run = wine.run()
    assert run.status == 0
    windows_shell.wait_log("showme: notified user")
    assert "shell already running; asked existing instance to show" in wine.log_messages()
    assert windows_shell.exit() == 0
    assert wine.log_messages()[-1] == "shell exited"


def test_autostart_commands_write_the_registry_then_the_configuration(windows_shell, wine):  # noqa: F811
    config = wine.log_path.parent / "config.json"
    windows_shell.start()
    # Written by hand while the shell runs: the switch keeps it, and the shell's hotkey waits for a reload.
    config.write_bytes(b'{"hotkey": "Ctrl+Alt+Q", "extra": [1, 2]}')
    windows_shell.post(WM_COMMAND, ID_AUTOSTART)
    windows_shell.wait_log("autostart -> True")
    value = windows_shell.registry_value()
    assert value and value.startswith('"') and value.endswith('lumicrop.exe"') and value.count('"') == 2, value
    poll_until(lambda: '"autostart": true' in config.read_text(), "the configuration with autostart on", timeout=120)
    saved = json.loads(config.read_bytes())
    assert (saved["hotkey"], saved["extra"], saved["autostart"]) == ("Ctrl+Alt+Q", [1, 2], True)
    assert "hotkey registered: Ctrl+Alt+Q" not in wine.log_messages()
    windows_shell.post(WM_COMMAND, ID_AUTOSTART)
    windows_shell.wait_log("autostart -> False")
    assert windows_shell.registry_value() is None
    assert '"autostart": false' in config.read_text()


def test_reload_reads_the_configuration_again(windows_shell, wine):  # noqa: F811
    windows_shell.start()
    config = wine.log_path.parent / "config.json"
    config.write_bytes(b'{"hotkey": "Ctrl+Alt+Q"}')
    windows_shell.post("Lumicrop_ReloadConfig")
    windows_shell.wait_log("config reloaded")
    assert "hotkey registered: Ctrl+Alt+Q" in wine.log_messages()


def test_hotkey_held_by_another_program(windows_shell, wine):  # noqa: F811
    assert windows_shell.hold("hold-hotkey") == b"held"
    windows_shell.start()
    assert wine.log_messages()[:2] == ["hotkey register FAILED: Ctrl+Alt+A", "shell started"]


def test_stale_mutex_of_the_same_file_name_is_recovered(windows_shell, wine, tmp_path):  # noqa: F811
    stale = tmp_path / "stale" / "lumicrop.exe"
    stale.parent.mkdir()
    shutil.copy(windows_shell.probe, stale)
    assert windows_shell.hold("hold-mutex", str(stale)) == b"ready"
    windows_shell.start()
    assert wine.log_messages()[:3] == ["stale shell (mutex held, no window); killed 1 leftover",
                                       "hotkey registered: Ctrl+Alt+A", "shell started"]


def test_stale_mutex_of_another_file_name_gives_up(windows_shell, wine):  # noqa: F811
    assert windows_shell.hold("hold-mutex") == b"ready"
    run = wine.run()
    assert run.status == 0
    assert wine.log_messages() == ["stale shell (mutex held, no window); killed 0 leftover",
                                   "cannot recover stale mutex; exit"]
