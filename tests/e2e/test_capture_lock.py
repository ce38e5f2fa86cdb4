"""The capture lock, with the real executable on a private X server.

One capture at a time: a capture that finds the lock held ends every other process of its own file name
(they are stale captures, or other leftovers of this program) and takes the lock; a holder of another file
name cannot be ended, and the new capture gives up after its waits. The executable runs as copies with a
file name of this run's own, so that the cleanup can never reach a process of anyone else.
"""

import os
import shutil
import subprocess
import time
import uuid
from pathlib import Path

import pytest
from conftest import Lumicrop, executable
from desktop import XServer, need_program, poll_until

LOCK_WAITS_S = 0.5 + 1.0 + 2.0 + 2.0 + 3.0
# The frozen screen's lines: the whole desktop, then its one monitor.
FROZEN = ["capture: phys=800x600 logical=(0,0) 800x600 scale=(1.0000,1.0000)",
          "capture: screen screen logical=(0,0) 800x600 phys=(0,0) 800x600 scale=1.0000"]


@pytest.fixture(scope="module")
def display(tmp_path_factory):
    with XServer(800, 600, tmp_path_factory.mktemp("xvfb")) as server:
        yield server.display


class Captures:
    """Copies of the executable (each beside its GUI module) and the processes started from them, all
    with one home, configuration and runtime folder of the test's own."""

    def __init__(self, display, root):
        self.root = root
        self.lumicrop = Lumicrop(executable(), display, root)
        self.runtime = root / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.name = "lumicrop_" + uuid.uuid4().hex[:8]
        self.processes = []

    def copy(self, folder, name=None):
        """The executable as `folder`/`name` (this run's name unless given), with its GUI module."""
        built = Path(self.lumicrop.exe)
        target = self.root / folder
        target.mkdir()
        shutil.copy2(built, target / (name or self.name))
        shutil.copy2(built.parent / "liblumicrop-gui.so", target)
        return target / (name or self.name)

    def start(self, exe, *args, stdin=subprocess.DEVNULL):
        process = subprocess.Popen([str(exe), *args], env=self.lumicrop.env(XDG_RUNTIME_DIR=str(self.runtime)),
                                   stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def log(self):
        return self.lumicrop.log_messages()

    def wait_log(self, count, timeout=60):
        """The log once it has `count` lines."""
        return poll_until(lambda: len(log := self.log()) >= count and log, f"{count} lines in the log",
                          timeout=timeout, every=0.1, watch=self)

    def ended(self):
        return None  # for poll_until: the log tells what the processes did

    def state(self):
        return f"log {self.log()}"

    def xdotool(self, *args):
        return subprocess.run([need_program("xdotool", "xdotool"), *args], env=self.lumicrop.env(),
                              capture_output=True, text=True, timeout=30).stdout.split()

    def wait_focus(self, capture):
        """Waits until the capture's overlay is shown and has the keyboard focus."""
        poll_until(lambda: self.xdotool("getwindowfocus") in ([w] for w in self.xdotool("search", "--onlyvisible",
                                                                                         "--pid", str(capture.pid))),
                   "the overlay to be shown with the keyboard focus", every=0.1)

    def press_escape(self, capture):
        self.wait_focus(capture)
        self.xdotool("key", "Escape")

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
            if process.stdin:
                process.stdin.close()


@pytest.fixture
def captures(display, tmp_path):
    captures = Captures(display, tmp_path)
    try:
        yield captures
    finally:
        captures.stop()


def ended(process, timeout=30):
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        pytest.fail(f"process {process.pid} ({process.args}) is still running")


def test_without_collision(captures):
    capture = captures.start(captures.copy("a"), "--capture")
    assert captures.wait_log(3) == ["capture lock acquired", *FROZEN]
    captures.press_escape(capture)
    assert ended(capture) == 0
    # The lock folder is private to the user.
    lock_folder = next(captures.runtime.iterdir())
    assert lock_folder.stat().st_mode & 0o777 == 0o700


def test_collision_ends_the_stale_processes(captures):
    exe = captures.copy("a")
    first = captures.start(exe, "--capture")
    captures.wait_log(3)
    # A copy from another folder, waiting for an image on its standard input.
    owner = captures.start(captures.copy("b"), "--clipboard-owner", stdin=subprocess.PIPE)
    second = captures.start(exe, "--capture")
    log = captures.wait_log(7)
    assert log[3:] == ["capture mutex held; killed 2 stale process(es), retrying",
                       "capture lock acquired (after cleanup)", *FROZEN]
    assert ended(first) == ended(owner) == -9
    assert second.poll() is None
    captures.press_escape(second)
    assert ended(second) == 0


def test_holder_of_another_name_survives(captures):
    holder = captures.start(captures.copy("other", "grablet_" + captures.name), "--capture")
    captures.wait_log(3)
    started = time.monotonic()
    late = captures.start(captures.copy("a"), "--capture")
    assert ended(late, timeout=120) == 0
    waited = time.monotonic() - started
    print(f"capture skipped after {waited:.1f} s")
    assert waited >= LOCK_WAITS_S
    assert captures.log()[3:] == ["capture mutex held; killed 0 stale process(es), retrying",
                                  "capture skipped: another capture process is running"]
    assert holder.poll() is None
    captures.press_escape(holder)
    assert ended(holder) == 0


def test_lock_refused_by_the_system_counts_as_taken(captures):
    # A lock folder open to everyone is refused, so no capture can hold the lock: each goes on.
    lock_folder = captures.runtime / f"lumicrop-{os.getuid()}"
    lock_folder.mkdir()
    lock_folder.chmod(0o777)
    exe = captures.copy("a")
    first = captures.start(exe, "--capture")
    captures.wait_log(3)
    second = captures.start(exe, "--capture")
    assert captures.wait_log(6) == ["capture lock acquired", *FROZEN] * 2
    assert first.poll() is None and second.poll() is None
    assert list(lock_folder.iterdir()) == []
