"""The resident shell on a desktop: single instance, tray icon, menu, hotkey, balloons and autostart, with a real
tray host (xfce4-panel) and notification server (dunst) on a private session bus."""

import json
import os
import re
import shutil
import signal
import subprocess
from pathlib import Path

import pytest
from desktop import Desktop, TrayItem, need_program, poll_until

TOOLTIP = "Grablet v1.10.1 by vemko  (Ctrl+Alt+A)"
MENU = ["立即截图", "设置...", "打开保存目录", "开机自启", None, "关于", "退出"]
ID_SHOT, ID_FOLDER, ID_AUTOSTART, ID_ABOUT, ID_EXIT = 1, 3, 4, 6, 7  # positions of the entries in the exported menu
READY = "已就绪：按 Ctrl+Alt+A 截图；右键托盘图标可设置或退出。"


@pytest.fixture
def private_copy(lumicrop, tmp_path):
    """The executable, its GUI module and icon, copied under a file name of this test's own: the shell and
    its captures end stale processes of their own file name, which must never be another test's."""
    source = Path(lumicrop.exe).parent
    folder = tmp_path / "bin"
    folder.mkdir()
    name = f"lumicrop-{os.getpid()}-{tmp_path.name}"[:60]
    shutil.copy(lumicrop.exe, folder / name)
    for companion in ("liblumicrop-gui.so", "icon.ico"):
        shutil.copy(source / companion, folder / companion)
    lumicrop.exe = str(folder / name)
    return lumicrop


@pytest.fixture
def desktop(screen, private_copy):
    session = Desktop(screen.display, private_copy.home, private_copy.config)
    yield session
    session.stop()


class Shell:
    """The shell under test, and every process it started (found by the configuration folder in their
    environment), so that the test ends what it caused and nothing else."""

    def __init__(self, lumicrop, desktop, exe=None, cwd=None, prefix=(), **env):
        self.lumicrop, self.desktop = lumicrop, desktop
        self.process = subprocess.Popen([*prefix, exe or lumicrop.exe], env=lumicrop.env(**{**desktop.shell_env(), **env}), cwd=cwd,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def run_again(self, exe=None):
        process = subprocess.run([exe or self.lumicrop.exe], env=self.lumicrop.env(**self.desktop.shell_env()),
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.again_stderr = process.stderr
        return process.returncode

    def wait_log(self, message, count=1):
        return poll_until(lambda: self.lumicrop.log_messages().count(message) >= count, f"log line {message!r}")

    def item(self):
        pid = self.process.pid
        [registered] = poll_until(lambda: [i for i in self.desktop.tray_items() if f"-{pid}-" in i],
                                  "the shell's tray icon")
        return TrayItem(self.desktop, registered)

    def children(self):
        """Processes of this executable started for this test (other than the shell itself)."""
        marker = f"XDG_CONFIG_HOME={self.lumicrop.config}".encode() + b"\0"
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit() or int(entry.name) == self.process.pid:
                continue
            try:
                if os.readlink(entry / "exe") == self.lumicrop.exe and marker in (entry / "environ").read_bytes():
                    found.append(int(entry.name))
            except OSError:
                pass
        return found

    def stop(self):
        for pid in self.children():
            os.kill(pid, signal.SIGKILL)
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(30)


@pytest.fixture
def shell(lumicrop, desktop):
    started = []

    def start(exe=None, cwd=None, prefix=(), **env):
        s = Shell(lumicrop, desktop, exe, cwd, prefix, **env)
        started.append(s)
        return s

    yield start
    for s in started:
        s.stop()


class BusMonitor:
    """Every message on the desktop's session bus from now on, as `busctl monitor` reports them."""

    def __init__(self, desktop, path):
        self.desktop, self.path = desktop, path
        with open(path, "wb") as out:
            self.process = subprocess.Popen([need_program("busctl", "systemd"), "--user", "monitor", "--json=short"],
                                            env=desktop.env(), stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.DEVNULL)
        # Up once a call made after it started is seen.
        marker = f"monitor-{os.getpid()}-{path.name}"
        poll_until(lambda: self.desktop.has_owner(marker) is False and
                   any(m.get("payload", {}).get("data") == [marker] for m in self.messages()), "the bus monitor")

    def messages(self):
        lines = self.path.read_bytes().splitlines()
        return [json.loads(line) for line in lines if line.startswith(b"{") and line.endswith(b"}")]

    def calls(self, member, interface=None):
        return [m for m in self.messages() if m["type"] == "method_call" and m.get("member") == member and
                (interface is None or m.get("interface") == interface)]

    def reply_to(self, call):
        replies = [m for m in self.messages() if m["type"] in ("method_return", "error") and
                   m.get("reply_cookie") == call["cookie"] and m.get("destination") == call["sender"]]
        return replies[0] if replies else None

    def stop(self):
        self.process.terminate()
        self.process.wait(30)


@pytest.fixture
def bus_monitor(desktop, tmp_path):
    monitor = BusMonitor(desktop, tmp_path / "bus.jsonl")
    yield monitor
    monitor.stop()


def open_tray_menu(desktop):
    """Right-clicks the tray icon and waits for the host's menu window; gives xdotool and its environment."""
    xdotool = need_program("xdotool", "xdotool")
    env = desktop.env()
    visible = lambda: subprocess.run([xdotool, "search", "--onlyvisible", "--name", ""], env=env,
                                     capture_output=True).stdout.split()
    before = visible()
    subprocess.run([xdotool, "mousemove", "11", "15", "click", "3"], env=env, check=True, timeout=30)
    poll_until(lambda: set(visible()) - set(before), "the tray menu")
    return xdotool, env


def test_tray_icon_tooltip_menu_and_ready_balloon(shell, desktop, lumicrop):
    s = shell()
    item = s.item()
    assert item.property("ToolTip")[2] == TOOLTIP
    assert item.property("ItemIsMenu") is False
    assert item.property("Menu") == "/MenuBar"
    # The project's icon at every size up to 128 px, 4 bytes a pixel, opaque in the middle.
    pixmaps = item.property("IconPixmap")
    assert [(w, h) for w, h, _ in pixmaps] == [(n, n) for n in (16, 24, 32, 48, 64, 128)]
    for w, h, data in pixmaps:
        assert len(data) == w * h * 4
        middle = (h // 2 * w + w // 2) * 4
        assert data[middle] == 255, "alpha comes first"
    layout = item.layout()
    assert [props.get("label") if props.get("type") != "separator" else None for _, props in layout] == MENU
    assert layout[ID_AUTOSTART - 1][1]["toggle-state"] == 0
    poll_until(lambda: ("Grablet", READY) in desktop.notifications(), "the ready balloon")
    assert lumicrop.log_messages()[:2] == ["hotkey registered: Ctrl+Alt+A", "shell started"]
    # The resident process holds no GUI toolkit.
    maps = Path(f"/proc/{s.process.pid}/maps").read_text()
    assert "libQt" not in maps and "libgtk" not in maps


def test_the_tick_follows_the_autostart_file(shell, lumicrop, bus_monitor):
    item = shell().item()
    entry = lumicrop.config / "autostart" / "lumicrop.desktop"
    entry.parent.mkdir(parents=True)
    item.layout()  # the menu as every later change is measured against
    updates = lambda: [m for m in bus_monitor.messages() if m["type"] == "signal" and m.get("member") == "LayoutUpdated"]

    def change_then_ask(make_change, method, *args):
        """Changes the autostart entry, then asks as a host does before showing the menu. The tray host reads
        the layout by itself too (after every LayoutUpdated, at any moment): the first read after the change
        notices it, and every host is told once. The question says "changed" when it was that first read."""
        told = len(updates())
        make_change()
        answer = item.menu(method, *args)["data"]
        [update] = poll_until(lambda: updates()[told:], "the hosts to be told that the menu changed")
        messages = bus_monitor.messages()
        [question] = [i for i, m in enumerate(messages) if m["type"] == "method_call" and m.get("member") == method][-1:]
        return answer, messages.index(update) > question

    # Another copy's entry counts as on; the new layout has the tick.
    answer, noticed_here = change_then_ask(lambda: entry.write_text("[Desktop Entry]\nExec=/elsewhere/lumicrop\n"),
                                           "AboutToShow", "i", "0")
    assert answer == [noticed_here]
    assert item.layout()[ID_AUTOSTART - 1][1]["toggle-state"] == 1
    answer, noticed_here = change_then_ask(entry.unlink, "AboutToShowGroup", "ai", "1", "0")
    assert answer == [[0] if noticed_here else [], []]
    assert item.layout()[ID_AUTOSTART - 1][1]["toggle-state"] == 0
    assert item.menu("AboutToShow", "i", "0")["data"] == [False]  # nothing changed since
    assert len(updates()) == 2


def test_autostart_from_the_menu_writes_the_entry_then_the_configuration(shell, desktop, lumicrop):
    config = lumicrop.config_path
    lumicrop.write_config(b'{"hotkey": "Ctrl+Alt+A", "extra": [1, 2]}')
    s = shell()
    item = s.item()
    entry = lumicrop.config / "autostart" / "lumicrop.desktop"

    item.click(ID_AUTOSTART)
    s.wait_log("autostart -> True")
    # As the session's other entries are: with the installed icon and a comment.
    icon = Path(lumicrop.exe).parent / "icon.ico"
    lines = entry.read_text().splitlines()
    assert lines[:3] == ["[Desktop Entry]", "Type=Application", "Name=Grablet"]
    assert f"Icon={icon}" in lines and f'Exec="{lumicrop.exe}"' in lines
    assert [line for line in lines if line.startswith("Comment=")] == ["Comment=截图工具：按快捷键截图，标注后复制或保存"]
    # The configuration follows the entry once it is on the disk.
    poll_until(lambda: '"autostart": true' in config.read_text(), "the configuration with autostart on")
    assert '"extra"' in config.read_text()
    poll_until(lambda: ("Grablet", "开机自启已开启") in desktop.notifications(), "the balloon for on")
    assert item.layout()[ID_AUTOSTART - 1][1]["toggle-state"] == 1

    # Through the host's own menu this time: right click on the icon, then the keyboard.
    xdotool, env = open_tray_menu(desktop)
    subprocess.run([xdotool, "key", "--delay", "150", "Down", "Down", "Down", "Down", "Return"], env=env, check=True,
                   timeout=30)
    subprocess.run(["import", "-window", "root", str(lumicrop.home.parent / "menu.png")], env=env)
    s.wait_log("autostart -> False")
    assert not entry.exists()
    poll_until(lambda: '"autostart": false' in config.read_text(), "the configuration with autostart off")
    poll_until(lambda: ("Grablet", "开机自启已关闭") in desktop.notifications(), "the balloon for off")


def test_menu_commands_shot_about_and_exit(shell, desktop, lumicrop):
    s = shell()
    item = s.item()
    item.click(ID_SHOT)
    s.wait_log("spawn --capture ok")
    s.wait_log("capture lock acquired")
    item.click(ID_ABOUT)
    about = poll_until(lambda: [n for n in desktop.notifications() if n[0] == "关于 Grablet"], "the About text")
    lines = about[0][1].split("\n")
    assert len(lines) == 7 and lines[0] == "Grablet v1.10.1" and lines[2] == "作者: vemko"
    assert " · 双进程省内存架构 · " in lines[6]
    # An event for no entry, and the separator, do nothing.
    assert item.menu("EventGroup", "a(isvu)", "2", "99", "clicked", "i", "0", "0", "5", "clicked", "i", "0", "0")[
        "data"] == [[99]]
    item.call("Activate", "ii", "0", "0")  # the double click of Windows: a capture
    s.wait_log("spawn --capture ok", 2)
    item.click(ID_EXIT)
    assert s.process.wait(30) == 0
    assert lumicrop.log_messages()[-1] == "shell exited"
    poll_until(lambda: not desktop.tray_items(), "the icon to go")


@pytest.mark.parametrize("num_lock", [False, True], ids=["plain", "num-lock"])
def test_hotkey_starts_a_capture(shell, desktop, lumicrop, num_lock):
    s = shell()
    s.item()
    xdotool = need_program("xdotool", "xdotool")
    if num_lock:
        subprocess.run([xdotool, "key", "Num_Lock"], env=desktop.env(), check=True, timeout=30)
        state = subprocess.run([need_program("xset", "x11-xserver-utils"), "q"], env=desktop.env(),
                               capture_output=True, text=True).stdout
        assert re.search(r"Num Lock:\s+on", state), state
    try:
        subprocess.run([xdotool, "key", "ctrl+alt+a"], env=desktop.env(), check=True, timeout=30)
        s.wait_log("capture lock acquired")
        assert lumicrop.log_messages().count("spawn --capture ok") == 1
    finally:
        if num_lock:
            subprocess.run([xdotool, "key", "Num_Lock"], env=desktop.env(), check=True, timeout=30)


def test_hotkey_taken_by_another_program(shell, desktop, lumicrop):
    first = shell()
    first.item()
    # A second shell of another logon on the same display: its own lock folder, same combination.
    other = subprocess.Popen([lumicrop.exe], env=lumicrop.env(**dict(desktop.shell_env(),
                                                                       XDG_RUNTIME_DIR=str(lumicrop.home))),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        first.wait_log("hotkey register FAILED: Ctrl+Alt+A")
        poll_until(lambda: ("Grablet", "快捷键 Ctrl+Alt+A 已被其他程序占用，右键托盘图标可截图") in desktop.notifications(),
                   "the balloon for a taken hotkey")
        items = poll_until(lambda: [i for i in desktop.tray_items() if f"-{other.pid}-" in i], "the second icon")
        assert TrayItem(desktop, items[0]).property("ToolTip")[2] == "Grablet v1.10.1 by vemko  (快捷键被占用)"
    finally:
        other.kill()
        other.wait()


def test_second_start_hands_over(shell, desktop, lumicrop):
    s = shell()
    s.item()
    assert s.run_again() == 0
    # Started from a terminal, the second one says where it went.
    assert s.again_stderr == b"lumicrop: Grablet is already running; it was asked to show itself\n"
    s.wait_log("showme: notified user")
    assert "shell already running; asked existing instance to show" in lumicrop.log_messages()
    poll_until(lambda: ("Grablet", "程序已在运行中：按 Ctrl+Alt+A 截图，右键托盘图标可设置或退出。") in desktop.notifications(),
               "the show-me balloon")
    assert s.process.poll() is None


def test_restarting_the_panel_re_adds_the_icon(shell, desktop, lumicrop):
    s = shell()
    s.item()
    desktop.stop_panel()
    desktop.start_panel()
    s.wait_log("taskbar recreated: tray icon re-added")
    assert s.item().property("ToolTip")[2] == TOOLTIP
    assert lumicrop.log_messages().count("hotkey registered: Ctrl+Alt+A") >= 2


@pytest.mark.parametrize("save_dir, opened", [
    ("", "home/Pictures/截图"),            # an empty entry: the default folder
    ("shots/-x y", "shots/-x y"),          # relative to the shell's folder, and looking like an option
], ids=["default", "relative"])
def test_open_folder_creates_it_and_hands_it_to_xdg_open(shell, lumicrop, tmp_path, save_dir, opened):
    # A stand-in for xdg-open, first on PATH, records what it is given.
    tools = tmp_path / "tools"
    tools.mkdir()
    record = tmp_path / "xdg-open.args"
    # Written whole under another name, then renamed: the test never reads half a record.
    (tools / "xdg-open").write_text(f"#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '{record}.part' && mv '{record}.part' '{record}'\n")
    (tools / "xdg-open").chmod(0o755)
    lumicrop.write_config('{"save_dir": "%s"}' % save_dir)
    s = shell(cwd=tmp_path, PATH=f"{tools}:{os.environ['PATH']}")
    s.item().click(ID_FOLDER)
    poll_until(record.exists, "xdg-open to be started")
    assert record.read_text().splitlines() == ["1", str(tmp_path / opened)]  # one argument, absolute
    assert (tmp_path / opened).is_dir()


@pytest.mark.parametrize("opener, reason", [
    (None, "xdg-open is not installed (Debian package xdg-utils)"),
    ("exit 3", "xdg-open ended with status 3"),  # as when it finds nothing to show a folder with
    ("kill -KILL $$", "xdg-open ended by signal 9"),
], ids=["missing", "fails", "killed"])
def test_open_folder_that_fails_says_so(shell, desktop, lumicrop, tmp_path, opener, reason):
    tools = tmp_path / "tools"
    tools.mkdir()
    if opener:
        (tools / "xdg-open").write_text(f"#!/bin/sh\n{opener}\n")
        (tools / "xdg-open").chmod(0o755)
    s = shell(PATH=f"{tools}:/bin:/usr/bin" if opener else str(tools))
    s.item().click(ID_FOLDER)
    s.wait_log(f"open folder failed: {reason}")
    folder = lumicrop.home / "Pictures" / "截图"
    assert folder.is_dir()
    poll_until(lambda: ("Grablet", f"无法打开保存目录 {folder}，请检查是否装有文件管理器") in desktop.notifications(),
               "the balloon saying the folder could not be opened")
    assert s.process.poll() is None


def post_to_shell(desktop, *message, answer=b"posted\n"):
    probe = os.environ.get("LUMICROP_SHELL_PROBE")
    if not probe:
        pytest.fail("LUMICROP_SHELL_PROBE is not set: run these tests through ctest")
    run = subprocess.run([probe, "post", "LumicropShellWnd_v1", *message], env=desktop.env(), capture_output=True,
                         timeout=30)
    assert run.stdout == answer, run


def test_messages_from_other_processes(shell, desktop, lumicrop):
    s = shell()
    item = s.item()
    lumicrop.write_config(b'{"hotkey": "Ctrl+Alt+Q"}')
    post_to_shell(desktop, "Lumicrop_ReloadConfig")  # what the settings window sends after saving
    s.wait_log("config reloaded")
    assert "hotkey registered: Ctrl+Alt+Q" in lumicrop.log_messages()
    assert item.property("ToolTip")[2] == "Grablet v1.10.1 by vemko  (Ctrl+Alt+Q)"
    # On X11 the shell hears named messages only: a Win32 number (WM_COMMAND) cannot even be sent, and a
    # name that is none of the shell's is ignored.
    post_to_shell(desktop, "273", "1004", answer=b"not posted\n")
    post_to_shell(desktop, "WM_COMMAND")
    post_to_shell(desktop, "Lumicrop_ShowMe")  # what a second start sends
    s.wait_log("showme: notified user")
    assert s.process.poll() is None
    s.item().click(ID_EXIT)  # the icon was added afresh, under a new name
    assert s.process.wait(30) == 0


def test_a_panel_that_comes_after_the_shell(shell, desktop, lumicrop):
    # Early in a session the shell may start before the tray exists: the add fails, and the icon comes
    # when the panel does.
    desktop.stop_panel()
    s = shell()
    s.wait_log("tray icon ADD failed: no StatusNotifierWatcher on the session bus")
    desktop.start_panel()
    s.wait_log("taskbar recreated: tray icon re-added")
    assert s.item().property("ToolTip")[2] == TOOLTIP
    s.stop()
    # The terminal it was started from says why no icon showed.
    assert s.process.stderr.read().decode().splitlines() == [
        "lumicrop: no tray icon (tray icon ADD failed: no StatusNotifierWatcher on the session bus); "
        "the hotkey still works"]


def test_no_session_bus(shell, desktop, lumicrop, tmp_path):
    s = shell(DBUS_SESSION_BUS_ADDRESS=f"unix:path={tmp_path}/no-bus")
    s.wait_log("hotkey registered: Ctrl+Alt+A")
    s.wait_log("shell started")
    [failure] = [m for m in lumicrop.log_messages() if m.startswith("tray icon ADD failed: ")]
    assert s.process.poll() is None
    s.stop()
    assert s.process.stderr.read().decode().splitlines() == [f"lumicrop: no tray icon ({failure}); the hotkey still works"]


def lock_file(desktop):
    """The shell's lock on the desktop's display (its X display number names the session)."""
    return desktop.runtime / f"lumicrop-{os.getuid()}" / f"Local_Lumicrop_Shell_v1@{desktop.display}.lock"


def test_stale_lock_held_by_a_copy_is_recovered(shell, desktop, lumicrop, tmp_path):
    # A process of the same file name holds the lock and has no shell window: a shell that hangs at start.
    stale_dir = tmp_path / "stale"
    stale_dir.mkdir()
    stale = stale_dir / Path(lumicrop.exe).name
    shutil.copy(need_program("flock", "util-linux"), stale)
    lock = lock_file(desktop)
    lock.parent.mkdir(mode=0o700)
    holder = subprocess.Popen([str(stale), "-o", str(lock), "sleep", "60"], env=desktop.env(), stdin=subprocess.DEVNULL)
    try:
        poll_until(lambda: subprocess.run(["flock", "-n", str(lock), "true"]).returncode != 0, "the lock to be held")
        s = shell()
        s.wait_log("shell started")
        assert holder.wait(30) == -signal.SIGKILL
        messages = lumicrop.log_messages()
        assert messages[0] == "stale shell (mutex held, no window); killed 1 leftover"
    finally:
        if holder.poll() is None:
            holder.kill()
        holder.wait()


def test_stale_lock_held_by_another_program_gives_up(desktop, lumicrop):
    lock = lock_file(desktop)
    lock.parent.mkdir(mode=0o700)
    holder = subprocess.Popen(["flock", str(lock), "sleep", "60"], stdin=subprocess.DEVNULL)
    try:
        poll_until(lambda: subprocess.run(["flock", "-n", str(lock), "true"]).returncode != 0, "the lock to be held")
        run = subprocess.run([lumicrop.exe], env=lumicrop.env(**desktop.shell_env()), capture_output=True, timeout=60)
        assert run.returncode == 0
        assert lumicrop.log_messages() == ["stale shell (mutex held, no window); killed 0 leftover",
                                           "cannot recover stale mutex; exit"]
        assert not desktop.tray_items()
    finally:
        holder.kill()
        holder.wait()


# --- Bad input: the shell keeps running, says what is wrong in one line, and loses no setting ----------------

def test_a_configuration_that_is_not_json_is_kept(shell, desktop, lumicrop):
    config = lumicrop.config_path
    broken = b'{"hotkey": "Ctrl+Shift+Q", "save_dir": "/data/shots",'  # cut short by a crash, say
    lumicrop.write_config(broken)
    s = shell()
    item = s.item()
    s.wait_log("config.json is not a JSON object; using the defaults and leaving the file as it is")
    assert item.property("ToolTip")[2] == TOOLTIP  # the defaults meanwhile
    # The menu's autostart switch would have to write it: it changes nothing, the entry neither.
    item.click(ID_AUTOSTART)
    s.wait_log("autostart not switched: config.json is not a JSON object")
    assert not any(m.startswith("autostart -> ") for m in lumicrop.log_messages())
    assert config.read_bytes() == broken
    assert not (lumicrop.config / "autostart" / "lumicrop.desktop").exists()
    poll_until(lambda: ("Grablet", unreadable_balloon(config)) in desktop.notifications(), "the warning")
    assert s.process.poll() is None


def unreadable_balloon(config):
    return f"无法读取配置文件 {config}，开机自启未更改，请修正该文件后重试"


# The shell starts with a file that holds this hotkey ...
AT_START = b'{"hotkey": "Ctrl+Alt+A"}'
# ... and this is written by hand while it runs: a new hotkey and a key the program does not know.
BY_HAND = '{"hotkey": "Ctrl+Alt+Q", "extra": {"kept": [1, "二"]}}'.encode()
BROKEN = b'{"hotkey": "Ctrl+Alt+Q", "save_dir": '  # cut short by a crash, say


def no_read_right(config):
    config.chmod(0)


def folder_in_its_place(config):
    config.unlink()
    config.mkdir()
    (config / "inside").write_bytes(b"kept")


# case: what the file is at start, what happens to it while the shell runs, and what the switch must log
# when it may not write (None: it writes).
SWITCH_CASES = {
    "hand-edit": (AT_START, BY_HAND, None),
    "symlink": (AT_START, BY_HAND, None),              # config.json is a link to a file elsewhere
    "mended": (BROKEN, BY_HAND, None),                 # broken at start, put right by hand since
    "broken": (AT_START, BROKEN, "config.json is not a JSON object"),
    "folder": (AT_START, folder_in_its_place, "config.json cannot be read: Is a directory"),
    "no-read-right": (AT_START, no_read_right, "config.json cannot be read: Permission denied"),
}
# Root reads every file: the shell of that case runs without the capabilities that let it.
WITHOUT_READ_OVERRIDE = ("setpriv", "--inh-caps=-dac_override,-dac_read_search",
                         "--bounding-set=-dac_override,-dac_read_search")


@pytest.mark.parametrize("case", SWITCH_CASES)
def test_the_autostart_switch_reads_the_file_afresh(shell, desktop, lumicrop, tmp_path, case):
    at_start, meanwhile, refusal = SWITCH_CASES[case]
    config = lumicrop.config_path
    written = config
    if case == "symlink":
        written = tmp_path / "dotfiles" / "grablet.json"
        written.parent.mkdir()
        written.write_bytes(at_start)
        config.parent.mkdir(parents=True)
        config.symlink_to(written)
    else:
        lumicrop.write_config(at_start)
    s = shell(prefix=WITHOUT_READ_OVERRIDE if case == "no-read-right" else ())
    item = s.item()
    s.wait_log("shell started")
    if callable(meanwhile):
        meanwhile(config)
    else:
        written.write_bytes(meanwhile)
    before = {p.name: p.read_bytes() for p in config.iterdir()} if config.is_dir() else None
    entry = lumicrop.config / "autostart" / "lumicrop.desktop"

    item.click(ID_AUTOSTART)
    if refusal:
        # Nothing changes, neither the file nor the entry, and the user is told.
        s.wait_log(f"autostart not switched: {refusal}")
        poll_until(lambda: ("Grablet", unreadable_balloon(config)) in desktop.notifications(), "the warning")
        assert not entry.exists()
        assert not any(m.startswith("autostart -> ") for m in lumicrop.log_messages())
        if before is not None:
            assert {p.name: p.read_bytes() for p in config.iterdir()} == before
        elif case == "no-read-right":
            assert config.stat().st_mode & 0o777 == 0
            assert config.read_bytes() == AT_START  # root reads it
        else:
            assert config.read_bytes() == meanwhile
        assert item.layout()[ID_AUTOSTART - 1][1]["toggle-state"] == 0
    else:
        s.wait_log("autostart -> True")
        poll_until(lambda: b'"autostart": true' in written.read_bytes(), "the file with autostart on")
        # Only autostart changed: the hand edit is all there.
        assert json.loads(written.read_bytes()) == dict(json.loads(BY_HAND), save_dir=str(lumicrop.home / "Pictures" / "截图"),
                                                        filename="%Y%m%d_%H%M%S", autostart=True)
        assert entry.exists()
        if case == "symlink":
            assert config.is_symlink() and Path(os.readlink(config)) == written
        poll_until(lambda: ("Grablet", "开机自启已开启") in desktop.notifications(), "the balloon for on")
        # The hotkey written by hand waits for a reload: a click on the menu does not take it.
        assert item.property("ToolTip")[2] == TOOLTIP
        assert "hotkey registered: Ctrl+Alt+Q" not in lumicrop.log_messages()
        post_to_shell(desktop, "Lumicrop_ReloadConfig")
        s.wait_log("config reloaded")
        assert item.property("ToolTip")[2] == "Grablet v1.10.1 by vemko  (Ctrl+Alt+Q)"
    assert s.process.poll() is None


def dunst_count(desktop, what):
    run = subprocess.run([need_program("dunstctl", "dunst"), "count", what], env=desktop.env(), capture_output=True,
                         text=True, timeout=30, check=True)
    return int(run.stdout)


def notify_calls(monitor):
    """(body, replaces_id, urgency, expire_timeout, id given) of every Notify call, oldest first."""
    calls = []
    for call in monitor.calls("Notify", "org.freedesktop.Notifications"):
        _, replaces, _, _, body, _, hints, expire = call["payload"]["data"]
        reply = poll_until(lambda: monitor.reply_to(call), "the answer to Notify")
        calls.append((body, replaces, hints["urgency"]["data"], expire, reply["payload"]["data"][0]))
    return calls


def test_a_warning_outlasts_the_ready_balloon(shell, desktop, lumicrop, bus_monitor):
    lumicrop.write_config('{"hotkey": "Ctrl+Space"}')
    s = shell()
    item = s.item()
    warning = "快捷键 Ctrl+Space 无法识别，请到设置里重设"
    ready = "已就绪：按 Ctrl+Space 截图；右键托盘图标可设置或退出。"
    poll_until(lambda: ("Grablet", ready) in desktop.notifications(), "the ready balloon")
    # Both are on the screen: the news took a place of its own, and nothing closed the warning.
    assert (dunst_count(desktop, "displayed"), dunst_count(desktop, "history")) == (2, 0)
    subprocess.run(["import", "-window", "root", str(lumicrop.home.parent / "balloons.png")], env=desktop.env())
    # The warning is critical and never expires; the news is normal and expires as the server decides.
    [(_, _, _, _, warning_id), (_, _, _, _, ready_id)] = calls = notify_calls(bus_monitor)
    assert calls == [(warning, 0, 2, 0, warning_id), (ready, 0, 1, -1, ready_id)] and warning_id != ready_id
    # News replaces news, and never the warning.
    item.click(ID_AUTOSTART)
    poll_until(lambda: ("Grablet", "开机自启已开启") in desktop.notifications(), "the balloon for on")
    assert notify_calls(bus_monitor)[2:] == [("开机自启已开启", ready_id, 1, -1, ready_id)]
    assert (dunst_count(desktop, "displayed"), dunst_count(desktop, "history")) == (2, 0)


@pytest.mark.parametrize("hotkey, why", [
    ("Ctrl+Space", "does not parse"),
    ("A", "needs Ctrl, Alt or Win"),        # would take the letter from every program's typing
    ("Shift+7", "needs Ctrl, Alt or Win"),  # Shift alone still types
], ids=["unparsable", "bare-letter", "shift-digit"])
def test_a_hotkey_that_cannot_serve(shell, desktop, lumicrop, hotkey, why):
    config = lumicrop.config_path
    text = '{"hotkey": "%s", "filename": "x"}' % hotkey
    lumicrop.write_config(text)
    s = shell()
    item = s.item()
    poll_until(lambda: ("Grablet", f"快捷键 {hotkey} 无法识别，请到设置里重设") in desktop.notifications(),
               "the balloon for an unusable hotkey")
    s.wait_log(f"hotkey not registered: {hotkey} {why}")
    assert not any(m.startswith("hotkey register") for m in lumicrop.log_messages())
    assert item.property("ToolTip")[2] == "Grablet v1.10.1 by vemko  (快捷键无法识别)"
    if hotkey == "A":  # the key still types: nothing grabbed it
        xdotool = need_program("xdotool", "xdotool")
        subprocess.run([xdotool, "key", "a"], env=desktop.env(), check=True, timeout=30)
    # The menu still starts a capture, and the file is as it was.
    item.click(ID_SHOT)
    s.wait_log("capture lock acquired")
    assert lumicrop.log_messages().count("spawn --capture ok") == 1
    assert config.read_text() == text


def test_an_icon_file_that_is_no_icon(shell, desktop, lumicrop):
    icon = Path(lumicrop.exe).parent / "icon.ico"
    icon.write_bytes(b"GIF89a not an icon")
    s = shell()
    item = s.item()
    s.wait_log(f"tray image: {icon}: not an icon file; using the system's application icon")
    assert item.property("IconPixmap") == []
    assert item.property("IconName") == "application-x-executable"
    assert item.property("ToolTip")[2] == TOOLTIP


def test_the_tray_host_going_away_with_its_menu_open(shell, desktop, lumicrop):
    s = shell()
    s.item()
    open_tray_menu(desktop)
    desktop.panel.kill()  # no goodbye: the host and its menu vanish
    desktop.panel.wait(30)
    poll_until(lambda: not desktop.has_owner("org.kde.StatusNotifierWatcher"), "the watcher to go")
    # The shell still answers, and takes the next panel.
    assert s.run_again() == 0
    s.wait_log("showme: notified user")
    desktop.start_panel()
    s.wait_log("taskbar recreated: tray icon re-added")
    assert s.item().property("ToolTip")[2] == TOOLTIP
    assert s.process.poll() is None


# A bus on which the notification server is a program that starts and never answers.
SILENT_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <servicedir>{services}</servicedir>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


@pytest.fixture
def silent_desktop(screen, private_copy, tmp_path):
    services = tmp_path / "services"
    services.mkdir()
    # Listed first, so it wins over dunst's service file; it ends on its own after a while.
    (services / "org.freedesktop.Notifications.service").write_text(
        "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/sleep 40\n")
    bus_config = tmp_path / "bus.conf"
    bus_config.write_text(SILENT_BUS.format(services=services))
    session = Desktop(screen.display, private_copy.home, private_copy.config, notifications=False,
                      bus_config=bus_config)
    yield session
    session.stop()


def test_a_notification_server_that_never_answers(silent_desktop, lumicrop, tmp_path):
    monitor = BusMonitor(silent_desktop, tmp_path / "bus.jsonl")
    s = Shell(lumicrop, silent_desktop)
    asked = lambda: [(call["payload"]["data"][4], call["timestamp-realtime"])
                     for call in monitor.calls("Notify", "org.freedesktop.Notifications")]
    try:
        item = s.item()
        # The ready balloon waits for an answer that never comes; the shell goes on meanwhile.
        poll_until(lambda: [text for text, _ in asked()] == [READY], "the ready balloon")
        item.click(ID_AUTOSTART)
        s.wait_log("autostart -> True")
        poll_until(lambda: [m for m in lumicrop.log_messages() if m.startswith("notification not shown: ")],
                   "the failed balloon's line")
        assert '"autostart": true' in lumicrop.config_path.read_text()
        # The next balloon of that kind waited for the answer (it must replace the ready one, whose id comes
        # with it) until the wait for it ended, 5 s on.
        [(_, ready_at), (text, switched_at)] = poll_until(lambda: asked()[1:] and asked(), "the next balloon")
        assert text == "开机自启已开启" and switched_at - ready_at > 4_000_000
        assert s.process.poll() is None
    finally:
        s.stop()
        monitor.stop()
