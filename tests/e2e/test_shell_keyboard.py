"""The resident shell on a real keyboard and bus: a held hotkey, keyboard layout switches, and floods of
messages and tray host signals, with xfce4-panel and dunst on a private session bus (as test_shell.py)."""

import os
import subprocess
import sys
import time
from pathlib import Path

import pytest
from desktop import need_program, poll_until
from test_shell import TOOLTIP, desktop, private_copy, shell  # noqa: F401 (fixtures)

CAPTURE = "spawn --capture ok"
NO_KEY_TIP = "Grablet v1.10.1 by vemko  (当前键盘布局无此快捷键)"
NO_KEY_BALLOON = "快捷键 Ctrl+Alt+A 在当前键盘布局下没有对应按键，切回原布局即可恢复；右键托盘图标可截图"
HOST_SIGNALS_QUIET = 1.5  # past the shell's settle time for tray host announcements


def run(desktop, *argv):
    subprocess.run(argv, env=desktop.env(), check=True, timeout=30)


@pytest.fixture
def layout(desktop):
    """Sets the keyboard layout of the test's display; the US layout is back afterwards."""
    setxkbmap = need_program("setxkbmap", "x11-xkb-utils")
    yield lambda name: run(desktop, setxkbmap, "-layout", name)
    run(desktop, setxkbmap, "-layout", "us")


def tooltip(s):
    return s.item().property("ToolTip")[2]


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError("no VmRSS")


def test_a_held_hotkey_starts_one_capture(shell, desktop, lumicrop):
    s = shell()
    s.item()
    xdotool = need_program("xdotool", "xdotool")
    xset = need_program("xset", "x11-xserver-utils")
    run(desktop, xset, "r", "on")
    assert "auto repeat:  on" in subprocess.run([xset, "q"], env=desktop.env(), capture_output=True, text=True).stdout
    # Two seconds at the server's 25 repeats a second after 660 ms: some 30 repeats.
    run(desktop, xdotool, "keydown", "ctrl+alt+a")
    try:
        time.sleep(2)
    finally:
        run(desktop, xdotool, "keyup", "ctrl+alt+a")
    s.wait_log("capture lock acquired")
    time.sleep(0.5)
    assert lumicrop.log_messages().count(CAPTURE) == 1
    # A new press after the release is a new capture.
    run(desktop, xdotool, "key", "ctrl+alt+a")
    poll_until(lambda: lumicrop.log_messages().count(CAPTURE) == 2, "the second capture")


def test_a_layout_switch_keeps_the_hotkey(shell, desktop, lumicrop, layout):
    s = shell()
    s.item()
    # The Russian layout alone has no Latin letters: no key gives "a".
    layout("ru")
    s.wait_log("hotkey lost: Ctrl+Alt+A (no key for it in the current keyboard layout)")
    poll_until(lambda: tooltip(s) == NO_KEY_TIP, "the tooltip for a hotkey without a key")
    poll_until(lambda: ("Grablet", NO_KEY_BALLOON) in desktop.notifications(), "the balloon")
    layout("us")
    s.wait_log("hotkey registered again: Ctrl+Alt+A")
    poll_until(lambda: tooltip(s) == TOOLTIP, "the tooltip with the hotkey")
    run(desktop, need_program("xdotool", "xdotool"), "key", "ctrl+alt+a")
    s.wait_log(CAPTURE)
    # Both layouts at once keep the Latin letters in the first group: nothing is lost.
    layout("us,ru")
    time.sleep(0.5)
    assert lumicrop.log_messages().count("hotkey lost: Ctrl+Alt+A (no key for it in the current keyboard layout)") == 1
    assert tooltip(s) == TOOLTIP


def test_a_shell_started_in_a_layout_without_the_key(shell, desktop, lumicrop, layout):
    layout("ru")
    s = shell()
    s.wait_log("hotkey register FAILED: Ctrl+Alt+A (no key for it in the current keyboard layout)")
    poll_until(lambda: tooltip(s) == NO_KEY_TIP, "the tooltip for a hotkey without a key")
    layout("us")
    s.wait_log("hotkey registered again: Ctrl+Alt+A")
    poll_until(lambda: tooltip(s) == TOOLTIP, "the tooltip with the hotkey")


def shell_probe():
    probe = os.environ.get("LUMICROP_SHELL_PROBE")
    if not probe:
        pytest.fail("LUMICROP_SHELL_PROBE is not set: run these tests through ctest")
    return probe


def test_a_layout_switch_finds_the_hotkey_taken_meanwhile(shell, desktop, lumicrop, layout):
    # Another program holds the combination's key whatever the layout says.
    holder = subprocess.Popen([shell_probe(), "hold-hotkey"], env=desktop.env(), stdout=subprocess.PIPE)
    try:
        assert holder.stdout.readline() == b"held\n"
        s = shell()
        s.wait_log("hotkey register FAILED: Ctrl+Alt+A")
        layout("ru")
        s.wait_log("hotkey lost: Ctrl+Alt+A (no key for it in the current keyboard layout)")
        layout("us")
        s.wait_log("hotkey lost: Ctrl+Alt+A (held by another program)")
        poll_until(lambda: tooltip(s) == "Grablet v1.10.1 by vemko  (快捷键被占用)", "the tooltip for a taken hotkey")
    finally:
        holder.kill()
        holder.wait()
    # The next mapping change finds it free.
    layout("us")
    s.wait_log("hotkey registered again: Ctrl+Alt+A")
    poll_until(lambda: tooltip(s) == TOOLTIP, "the tooltip with the hotkey")


# A peer on the session bus: `watcher` takes the watcher's name (after the panel has gone); on each line
# read, it sends that many StatusNotifierHostRegistered signals and says "sent".
BUS_PEER = """
import sys, dbus, dbus.lowlevel
bus = dbus.SessionBus()
if sys.argv[1] == "watcher":
    assert bus.request_name("org.kde.StatusNotifierWatcher") == dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER
print("ready", flush=True)
for line in sys.stdin:
    for _ in range(int(line)):
        bus.send_message(dbus.lowlevel.SignalMessage("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                                     "StatusNotifierHostRegistered"))
    bus.flush()
    print("sent", flush=True)
"""


class BusPeer:
    def __init__(self, desktop, role):
        self.process = subprocess.Popen([sys.executable, "-c", BUS_PEER, role], env=desktop.env(), text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        assert self.process.stdout.readline() == "ready\n"

    def signals(self, count):
        self.process.stdin.write(f"{count}\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline() == "sent\n"

    def stop(self):
        self.process.kill()
        self.process.wait()


def test_a_burst_of_tray_host_signals_re_adds_the_icon_once(shell, desktop, lumicrop):
    readds = lambda: lumicrop.log_messages().count("taskbar recreated: tray icon re-added")
    s = shell()
    s.item()
    # From a peer that is not the watcher: not a host at all.
    stranger = BusPeer(desktop, "stranger")
    try:
        stranger.signals(200)
        time.sleep(HOST_SIGNALS_QUIET)
        assert readds() == 0
        before = rss_kib(s.process.pid)
        stranger.signals(5000)
        time.sleep(HOST_SIGNALS_QUIET)
        assert readds() == 0
        assert rss_kib(s.process.pid) - before < 512
    finally:
        stranger.stop()
    # From the watcher itself, which appeared once and then announced its host 200 times.
    desktop.stop_panel()
    watcher = BusPeer(desktop, "watcher")
    try:
        s.wait_log("taskbar recreated: tray icon re-added")
        watcher.signals(200)
        time.sleep(HOST_SIGNALS_QUIET)
        assert readds() == 2
    finally:
        watcher.stop()
    assert s.process.poll() is None


def test_a_flood_of_messages_is_heard_once_per_turn(shell, desktop, lumicrop):
    probe = shell_probe()
    s = shell()
    s.item()
    flood = lambda message, count: subprocess.run([probe, "flood", "LumicropShellWnd_v1", message, str(count)],
                                                  env=desktop.env(), capture_output=True, timeout=60)
    assert flood("Lumicrop_ReloadConfig", 200).stdout == b"posted 200\n"
    s.wait_log("config reloaded")
    before = rss_kib(s.process.pid)
    assert flood("Lumicrop_ReloadConfig", 5000).stdout == b"posted 5000\n"
    time.sleep(1)
    reloads = lumicrop.log_messages().count("config reloaded")
    print(f"5200 reload messages heard as {reloads} reloads; RSS {before} -> {rss_kib(s.process.pid)} KiB")
    # Each turn of the loop reads every message there is, and a reload already waiting takes in the rest.
    assert reloads < 100
    assert rss_kib(s.process.pid) - before < 512
    # The shell still answers.
    assert flood("Lumicrop_ShowMe", 1).stdout == b"posted 1\n"
    s.wait_log("showme: notified user")
    assert tooltip(s) == TOOLTIP
