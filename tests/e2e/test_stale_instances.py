"""Stale-instance recovery, with copies of a stand-in program on Linux and of its Windows build under Wine,
and with the real executable's capture on Linux.

`stale_probe kill` does what a capture process does at its first collision on the capture lock: it ends
every other process of its own file name, sparing the owners of a shell window, and prints how many it
ended. Every copy carries a file name of this run's own, so that no process of anyone else can match.
A program whose file an update replaced while it ran is still that program: it is ended like any other
copy, and still starts its own modes.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import uuid
from dataclasses import dataclass
from pathlib import Path

import pytest
from desktop import XServer, need_program, poll_until
from test_capture_lock import Captures, ended
from wine_support import Wine

# (what the copy is, its file name from the run's name, its mode, started as another user, its file
# replaced while it runs, ended by kill)
COPIES = [
    ("copy in another folder", str, "sleep", False, False, True),
    ("name in other letter case", str.upper, "sleep", False, False, True),
    ("copy whose file an update replaced", str, "sleep", False, True, True),
    ("owner of a shell window", str, "shell-window", False, False, False),
    ("another program", "other_{}".format, "sleep", False, False, False),
    ("another user's copy", str, "sleep", True, False, False),
]

# The kernel's mark on the name of a file that is gone; here also part of real file names.
DELETED = " (deleted)"


def probe_path(variable):
    path = os.environ.get(variable, "")
    if not os.path.isfile(path):
        pytest.fail(f"{variable}={path!r} is not a file: build the stale_probe target and run through ctest")
    return path


class Linux:
    suffix = ""
    other_users = True
    # The system's SIGKILL.
    ended_status = -signal.SIGKILL

    def __init__(self, display, root):
        self.probe = probe_path("LUMICROP_STALE_PROBE")
        self.config = root / "config"
        self.env = dict(os.environ, DISPLAY=display, HOME=str(root), XDG_CONFIG_HOME=str(self.config))

    def command(self, path, mode, other_user=False):
        if not other_user:
            return [str(path), mode]
        if os.getuid() != 0:
            pytest.fail("starting a process as another user (nobody) needs root")
        return [need_program("setpriv", "util-linux"), "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                str(path), mode]


class Windows:
    suffix = ".exe"
    other_users = False
    # TerminateProcess with exit code 0.
    ended_status = 0

    def __init__(self, wine):
        self.probe = probe_path("LUMICROP_WINDOWS_STALE_PROBE")
        self.env = wine.env

    def command(self, path, mode, other_user=False):
        assert not other_user
        return ["wine", str(path), mode]


@pytest.fixture(scope="module")
def display(tmp_path_factory):
    with XServer(640, 480, tmp_path_factory.mktemp("xvfb")) as server:
        yield server.display


@pytest.fixture(scope="module", params=["linux", pytest.param("wine", marks=pytest.mark.wine)])
def system(request, display, tmp_path_factory):
    if request.param == "linux":
        yield Linux(display, tmp_path_factory.mktemp("linux"))
        return
    prefix = os.environ.get("LUMICROP_WINEPREFIX")
    if not prefix:
        pytest.fail("LUMICROP_WINEPREFIX is not set: run these tests through ctest (ctest --preset linux-wine)")
    wine = Wine(probe_path("LUMICROP_WINDOWS_STALE_PROBE"), prefix, display)
    wine.boot()
    try:
        yield Windows(wine)
    finally:
        wine.stop()


@dataclass
class Copy:
    what: str
    ended: bool
    process: subprocess.Popen


def place(system, folder, name):
    """A copy of the probe as `folder`/`name`, executable by everyone."""
    folder.mkdir(parents=True, exist_ok=True)
    folder.chmod(0o755)
    path = folder / (name + system.suffix)
    shutil.copy(system.probe, path)
    path.chmod(0o755)
    return path


def replace(path):
    """Replaces the file at `path` as a package update does: a new copy written beside it and renamed over
    it, so that processes started from the old file go on running it."""
    new = path.with_name(path.name + ".new")
    shutil.copy2(path, new)
    new.rename(path)


def wait_ready(copy):
    """Waits for the copy's "ready" line: a copy still starting could not be found by the kill."""
    stdout = copy.process.stdout
    ready, _, _ = select.select([stdout], [], [], 120)
    line = stdout.readline() if ready else b""
    assert line.strip() == b"ready", f"{copy.what}: no ready line (status {copy.process.poll()})"


def run_kill(system, folder, name):
    killer = place(system, folder, name)
    run = subprocess.run(system.command(killer, "kill"), env=system.env, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=120)
    assert run.returncode == 0, run
    return run.stdout


@pytest.fixture
def run_name():
    return "stale_probe_" + uuid.uuid4().hex[:8]


@pytest.fixture
def world_readable_folder():
    # The test's own temporary folders are private; another user's copy must be reachable by that user.
    folder = Path(tempfile.mkdtemp(prefix="stale-instances-"))
    folder.chmod(0o755)
    try:
        yield folder
    finally:
        shutil.rmtree(folder)


def test_kill_ends_the_other_copies_only(system, tmp_path, run_name, world_readable_folder):
    copies = []
    try:
        replaced = []
        for index, (what, name_of, mode, other_user, replace_file, ended) in enumerate(COPIES):
            if other_user and not system.other_users:
                continue
            folder = (world_readable_folder if other_user else tmp_path) / f"copy{index}"
            path = place(system, folder, name_of(run_name))
            process = subprocess.Popen(system.command(path, mode, other_user), env=system.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            copies.append(Copy(what, ended, process))
            if replace_file:
                replaced.append(path)
        for copy in copies:
            wait_ready(copy)
        for path in replaced:
            replace(path)

        expected = sum(copy.ended for copy in copies)
        assert run_kill(system, tmp_path / "killer", run_name).splitlines() == [f"killed {expected}".encode()]

        for copy in (c for c in copies if c.ended):
            try:
                status = copy.process.wait(30)
            except subprocess.TimeoutExpired:
                pytest.fail(f"{copy.what} is still running")
            assert status == system.ended_status, f"{copy.what}: status {status}"
        for copy in (c for c in copies if not c.ended):
            assert copy.process.poll() is None, f"{copy.what} was ended"
    finally:
        for copy in copies:
            if copy.process.poll() is None:
                copy.process.kill()
            copy.process.wait()
            copy.process.stdout.close()
    if isinstance(system, Linux):
        assert not system.config.exists(), "the kill wrote a log"


def test_kill_with_no_other_copy(system, tmp_path, run_name):
    assert run_kill(system, tmp_path / "killer", run_name).splitlines() == [b"killed 0"]


# --- Linux only: file names that really end in the kernel's mark, and the real capture -------------------

@pytest.fixture
def linux(display, tmp_path):
    return Linux(display, tmp_path)


def start_copies(system, copies):
    """Starts each (what, path, ended) as `sleep`; the running copies."""
    started = []
    for what, path, ended in copies:
        process = subprocess.Popen(system.command(path, "sleep"), env=system.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        started.append(Copy(what, ended, process))
    for copy in started:
        wait_ready(copy)
    return started


def test_a_name_that_really_ends_in_the_mark_is_a_name_like_any_other(linux, tmp_path, run_name):
    # The killer's own file is called "NAME (deleted)" and is there: that is its name, not a replaced NAME.
    name = run_name + DELETED
    copies = [
        ("copy of that name", place(linux, tmp_path / "a", name), True),
        ("copy of that name whose file was replaced", place(linux, tmp_path / "b", name), True),
        ("copy named without the mark", place(linux, tmp_path / "c", run_name), False),
    ]
    started = start_copies(linux, copies)
    try:
        replace(copies[1][1])
        assert run_kill(linux, tmp_path / "killer", name).splitlines() == [b"killed 2"]
        for copy in started:
            if copy.ended:
                assert copy.process.wait(30) == linux.ended_status, copy.what
            else:
                assert copy.process.poll() is None, f"{copy.what} was ended"
    finally:
        for copy in started:
            if copy.process.poll() is None:
                copy.process.kill()
            copy.process.wait()
            copy.process.stdout.close()


def processes_started_as(argv):
    """Ids of the running processes whose argument list is exactly `argv`."""
    pids = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and (entry / "cmdline").read_bytes().split(b"\0")[:-1] == argv:
                pids.append(int(entry.name))
        except OSError:
            continue
    return pids


def test_a_replaced_program_still_starts_its_own_modes(linux, tmp_path, run_name):
    # A shell that outlives an update starts its captures from the program it runs, not from the new file.
    path = place(linux, tmp_path / "bin", run_name)
    running = path.stat().st_ino
    starter = subprocess.Popen(linux.command(path, "spawn"), env=linux.env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    children = []
    try:
        assert starter.stdout.readline() == b"ready\n"
        replace(path)
        assert path.stat().st_ino != running
        starter.stdin.write(b"go\n")
        starter.stdin.flush()
        assert starter.stdout.readline() == b"spawned\n"
        assert starter.wait(30) == 0
        log = (linux.config / "Lumicrop" / "lumicrop.log").read_bytes()
        assert log.endswith(b"  spawn sleep ok\n"), log

        # Started with the path it was started from, running the file the starter ran.
        children = poll_until(lambda: processes_started_as([str(path).encode(), b"sleep"]),
                              "the started process to run", timeout=30)
        assert len(children) == 1
        assert os.stat(f"/proc/{children[0]}/exe").st_ino == running
    finally:
        if starter.poll() is None:
            starter.kill()
        starter.wait()
        for pid in children:
            os.kill(pid, signal.SIGKILL)


def test_a_capture_whose_file_was_replaced_is_recovered(display, tmp_path):
    captures = Captures(display, tmp_path)
    try:
        exe = captures.copy("a")
        old = captures.start(exe, "--capture")
        frozen = ["capture: phys=640x480 logical=(0,0) 640x480 scale=(1.0000,1.0000)",
                  "capture: screen screen logical=(0,0) 640x480 phys=(0,0) 640x480 scale=1.0000"]
        assert captures.wait_log(3) == ["capture lock acquired", *frozen]
        replace(exe)
        new = captures.start(exe, "--capture")
        assert captures.wait_log(7)[3:] == ["capture mutex held; killed 1 stale process(es), retrying",
                                            "capture lock acquired (after cleanup)", *frozen]
        assert ended(old) == -signal.SIGKILL
        assert new.poll() is None
        captures.press_escape(new)
        assert ended(new) == 0
    finally:
        captures.stop()
