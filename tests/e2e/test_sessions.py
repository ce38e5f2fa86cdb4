"""One user, two sessions: two X displays that share one runtime folder, as a second login, an ssh -X session
or a remote desktop do. Each display has its own shell and its own capture; whatever starts on one display
ends nothing of the other's (its shell, its capture, the clipboard owner holding its last copy), and a
start that cannot look for a shell ends nothing at all. On one display a new capture still ends the last.

The executable runs as a copy with a file name of this run's own, so that its recovery can never reach a
process of anyone else, nor anyone else's ours. Each display's processes log to a configuration folder of
that display's own.
"""

import os
import shutil
import signal
import subprocess
import uuid
from pathlib import Path

import pytest
from capture_support import Capture, clipboard_png, lines_in_order, xdotool
from conftest import Lumicrop, assert_png_shows, executable, position_picture, unused_display
from desktop import XServer, need_program, poll_until

WIDTH, HEIGHT = 640, 480
SHELL_LOCK, CAPTURE_LOCK = "Local_Lumicrop_Shell_v1", "Local_Lumicrop_Capture_v1"


@pytest.fixture(scope="module")
def displays(tmp_path_factory):
    """Displays A and B, each showing a picture of its own."""
    with XServer(WIDTH, HEIGHT, tmp_path_factory.mktemp("xvfb-a")) as a, \
            XServer(WIDTH, HEIGHT, tmp_path_factory.mktemp("xvfb-b")) as b:
        a.show(position_picture(WIDTH, HEIGHT))
        b.show(position_picture(WIDTH, HEIGHT).rotate(180))
        yield a, b


class SessionLumicrop(Lumicrop):
    """conftest.Lumicrop in the sessions' shared runtime folder, with no session bus (the shell then runs
    without its tray icon, which this suite does not look at)."""

    def __init__(self, exe, display, root, runtime):
        super().__init__(exe, display, root)
        self.runtime = runtime

    def env(self, **changes):
        return super().env(**{"XDG_RUNTIME_DIR": str(self.runtime), "DISPLAY": self.display,
                              "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime}/no-bus", **changes})


class Sessions:
    """The executable copied under this run's own name, a runtime folder for every session, and a
    conftest.Lumicrop per display; every process of the copy is ended with the test."""

    def __init__(self, displays, root):
        self.root = root
        built = Path(executable())
        folder = root / "bin"
        folder.mkdir()
        self.exe = folder / f"lumicrop-sessions-{uuid.uuid4().hex[:8]}"
        shutil.copy2(built, self.exe)
        for companion in ("liblumicrop-gui.so", "icon.ico"):
            shutil.copy2(built.parent / companion, folder / companion)
        self.runtime = root / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.a, self.b = (self.lumicrop(server.display, name) for server, name in zip(displays, "ab"))
        self.pictures = {server.display: server.picture for server in displays}
        self.captures = []
        self.shells = []

    def lumicrop(self, display, name):
        """The executable on `display` (None: no DISPLAY), logging to a folder of `name`'s own."""
        (self.root / name).mkdir()
        return SessionLumicrop(str(self.exe), display, self.root / name, self.runtime)

    def start_shell(self, lumicrop):
        shell = lumicrop.start()
        self.shells.append(shell)
        return shell

    def wait_log(self, lumicrop, message):
        return poll_until(lambda: message in lumicrop.log_messages(), f"log line {message!r}",
                          watch=LogOf(lumicrop))

    def start_capture(self, lumicrop):
        """A capture at 100 % that has shown its overlay."""
        capture = Capture(lumicrop, self.root / f"capture{len(self.captures)}", scale=1, runtime=self.runtime,
                          DBUS_SESSION_BUS_ADDRESS=None)
        self.captures.append(capture)
        capture.wait_ready()
        return capture

    def copy_screen(self, lumicrop):
        """Copies the whole screen of `lumicrop`'s display with Return and waits for the capture to end;
        the clipboard then holds the display's picture."""
        capture = self.start_capture(lumicrop)
        capture.key("Return")
        assert capture.wait_exit() == 0, capture.log()
        self.assert_clipboard_shows_the_screen(lumicrop)

    def assert_clipboard_shows_the_screen(self, lumicrop):
        path = self.root / f"clipboard-{uuid.uuid4().hex[:8]}.png"
        assert_png_shows(clipboard_png(lumicrop.display, path), self.pictures[lumicrop.display])

    def processes(self, *argv):
        """Ids of the running processes of the copy started with exactly these arguments."""
        found = []
        for entry in Path("/proc").iterdir():
            try:
                if entry.name.isdigit() and os.readlink(entry / "exe") == str(self.exe) and \
                        (entry / "cmdline").read_bytes().split(b"\0")[1:-1] == [a.encode() for a in argv]:
                    found.append(int(entry.name))
            except OSError:
                continue
        return found

    def clipboard_owners(self):
        return self.processes("--clipboard-owner")

    def stop(self):
        for capture in self.captures:
            capture.stop()
        for shell in self.shells:
            if shell.poll() is None:
                shell.kill()
            shell.communicate()
        for argv in ((), ("--capture",), ("--clipboard-owner",), ("--settings",)):
            for pid in self.processes(*argv):
                os.kill(pid, signal.SIGKILL)


class LogOf:
    """For poll_until: the log so far, when a wait times out."""

    def __init__(self, lumicrop):
        self.lumicrop = lumicrop

    def ended(self):
        return None

    def state(self):
        return f"log {self.lumicrop.log_messages()}"


@pytest.fixture
def sessions(displays, tmp_path):
    sessions = Sessions(displays, tmp_path)
    try:
        yield sessions
    finally:
        sessions.stop()


@pytest.fixture
def display_a_in_use(sessions):
    """Display A with its shell, a copied screen held by the clipboard owner, and a capture showing its
    overlay; gives (shell, capture, clipboard owner)."""
    shell = sessions.start_shell(sessions.a)
    sessions.wait_log(sessions.a, "shell started")
    sessions.copy_screen(sessions.a)
    [owner] = sessions.clipboard_owners()
    capture = sessions.start_capture(sessions.a)
    return shell, capture, owner


def assert_display_a_survives(sessions, shell, capture, owner):
    assert shell.poll() is None, f"A's shell ended with status {shell.returncode}; log {sessions.a.log_messages()}"
    assert capture.process.poll() is None, f"A's capture ended; log {sessions.a.log_messages()}"
    assert sessions.clipboard_owners() == [owner], "A's clipboard owner was ended"
    sessions.assert_clipboard_shows_the_screen(sessions.a)
    assert not [m for m in sessions.a.log_messages() if "killed" in m or "stale" in m]


def test_the_other_display_gets_its_own_shell_and_capture(sessions, display_a_in_use):
    a, b = sessions.a, sessions.b
    shell_b = sessions.start_shell(b)
    sessions.wait_log(b, "shell started")
    assert shell_b.poll() is None
    assert_display_a_survives(sessions, *display_a_in_use)
    lock_folder = sessions.runtime / f"lumicrop-{os.getuid()}"
    assert {p.name for p in lock_folder.iterdir()} >= {f"{SHELL_LOCK}@{a.display}.lock",
                                                      f"{SHELL_LOCK}@{b.display}.lock"}

    # B's capture takes B's lock at the first attempt: nothing of A's is in its way.
    capture_b = sessions.start_capture(b)
    assert "capture lock acquired" in capture_b.log()
    assert not [m for m in capture_b.log() if m.startswith("capture mutex held")]
    capture_b.key("Escape")
    assert capture_b.wait_exit() == 0

    # The modes that take no lock, on B.
    cli = b.run("--cli", "full", "-o", str(sessions.root / "cli.png"))
    assert cli.ok_line()[1:] == (WIDTH, HEIGHT)
    assert b.run("--bench").status == 0
    settings = b.start("--settings")
    poll_until(lambda: xdotool(b.display, "search", "--onlyvisible", "--pid", str(settings.pid)).stdout.split(),
               "the settings window on B")
    settings.kill()
    settings.wait()

    assert_display_a_survives(sessions, *display_a_in_use)
    assert shell_b.poll() is None


CANNOT_LOOK = "cannot look for a running shell (cannot open the X display); exit"
# (what, the mode's arguments, DISPLAY, the session's lock that a process of the copy's name holds, the log)
NO_LOOK = [
    ("a shell with no DISPLAY", (), None, None, ["create shell window failed: cannot open the X display"]),
    ("a shell with no DISPLAY, its lock held", (), None, SHELL_LOCK, [CANNOT_LOOK]),
    ("a shell on a display nobody serves, its lock held", (), "unused", SHELL_LOCK, [CANNOT_LOOK]),
    ("a capture on a display nobody serves, its lock held", ("--capture",), "unused", CAPTURE_LOCK,
     ["capture mutex held; cannot look for the shell's window (cannot open the X display); ending nothing, retrying",
      "capture skipped: another capture process is running"]),
]


@pytest.mark.parametrize("what, args, display, held, log", NO_LOOK, ids=[case[0] for case in NO_LOOK])
def test_a_start_that_cannot_look_ends_nothing(sessions, display_a_in_use, what, args, display, held, log):
    if display == "unused":
        display = unused_display()
    lonely = sessions.lumicrop(display, "lonely")
    holder = None
    if held:
        # A process of the copy's name that holds the lock without a shell window would be stale, if one
        # could look: a shell that hangs before making its window, or a capture.
        stale = sessions.root / "stale" / sessions.exe.name
        stale.parent.mkdir()
        shutil.copy(need_program("flock", "util-linux"), stale)
        lock_folder = sessions.runtime / f"lumicrop-{os.getuid()}"
        lock = lock_folder / (f"{held}@{display}.lock" if display else f"{held}.lock")
        holder = subprocess.Popen([str(stale), "-o", str(lock), "sleep", "60"], env=lonely.env(),
                                  stdin=subprocess.DEVNULL)
        poll_until(lambda: subprocess.run(["flock", "-n", str(lock), "true"]).returncode != 0, "the lock to be held")
    try:
        run = lonely.run(*args)
        assert run.status == 0
        assert lonely.log_messages() == log
        assert holder is None or holder.poll() is None, "the lock's holder was ended"
        assert_display_a_survives(sessions, *display_a_in_use)
    finally:
        if holder:
            holder.kill()
            holder.wait()


def test_on_one_display_a_new_capture_still_ends_the_last(sessions, display_a_in_use):
    shell, first, owner = display_a_in_use
    capture_b = sessions.start_capture(sessions.b)
    second = sessions.start_capture(sessions.a)
    sessions.wait_log(sessions.a, "capture lock acquired (after cleanup)")
    assert first.wait_exit() == -signal.SIGKILL
    # The running capture alone is stale: the shell owns a window and the owner holds the copy.
    lines_in_order(sessions.a.log_messages(), ["capture mutex held; killed 1 stale process(es), retrying",
                                               "capture lock acquired (after cleanup)"])
    assert shell.poll() is None and second.process.poll() is None
    assert sessions.clipboard_owners() == [owner]
    assert capture_b.process.poll() is None, "B's capture was ended"
