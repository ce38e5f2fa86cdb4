"""The clipboard hand-over on X11: a copy outlives the process that made it.

The real executable's clipboard-owner mode is fed PNG files directly; the hand-over itself is driven by
clipboard_driver, a stand-in for the capture process that runs the same hand-over and ends at once (and that
can play an owner that goes wrong). What they put on the clipboard is read back by real readers (xclip, and
the driver's own requests for what xclip cannot ask), with and without a running clipboard manager
(xfce4-clipman). The driver also plays a hostile client, sending the owner events that only the X server
should send.
"""

import os
import select
import signal
import subprocess
import time
from io import BytesIO
from pathlib import Path

import pytest
from PIL import Image

from capture_support import ClipboardManager, ClipboardText
from conftest import LOG_LINE, executable, position_picture, read_png, unused_display
from desktop import XServer, need_program, poll_until

OWNER_FLAG = "--clipboard-owner"
TARGETS = ["TARGETS", "TIMESTAMP", "MULTIPLE", "image/png"]
# Of a text: STRING (Latin-1) and TEXT only for one that reads the same in ASCII.
TEXT_TARGETS = ["TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "text/plain;charset=utf-8"]
ASCII_TARGETS = [*TEXT_TARGETS, "STRING", "TEXT"]
NEITHER = "standard input is neither a PNG image nor UTF-8 text"
# Above this a property cannot go in one request without BIG-REQUESTS: the transfer must be incremental.
MAX_WHOLE_PROPERTY = 65535 * 4
# The attempts of one hand-over.
ATTEMPTS = 6
OK_LINE = "clipboard flush: ok (attempt {})"
WAITING_LINE = "clipboard flush: the clipboard owner has not taken the clipboard yet (attempt {})"
FAILED_LINE = "clipboard flush: the clipboard owner ended without taking the clipboard (attempt {})"
GAVE_UP_LINE = "clipboard flush: FAILED after 6 retries"


def noise_picture(width, height):
    """Random pixels: a PNG of them is nearly as large as the raw picture."""
    return Image.frombytes("RGB", (width, height), os.urandom(width * height * 3))


def png_bytes(picture):
    out = BytesIO()
    picture.save(out, "PNG")
    return out.getvalue()


def driver_path():
    path = os.environ.get("LUMICROP_CLIPBOARD_DRIVER")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("LUMICROP_CLIPBOARD_DRIVER does not name the built clipboard_driver: run through ctest")
    return path


# --- Processes -----------------------------------------------------------------------------------------

def proc_status(pid):
    """(state, parent pid, session id) of a process, or None when it has gone."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    return fields[0], int(fields[1]), int(fields[3])


def is_running(pid):
    status = proc_status(pid)
    return status is not None and status[0] != "Z"


def bytes_sent(pid):
    """All that a process has written so far, to files and sockets alike."""
    io = dict(line.split(": ") for line in Path(f"/proc/{pid}/io").read_text().splitlines())
    return int(io["wchar"])


def wait_gone(pid, timeout):
    poll_until(lambda: not is_running(pid), f"process {pid} to end", timeout=timeout)


def read_line(process, timeout=30):
    """One line of a child's standard output, waiting at most `timeout` seconds."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    assert ready, "no output in time"
    return process.stdout.readline().decode()


class Desk:
    """A private X display, a home and configuration folders of the test's own, and the programs that
    work the clipboard there."""

    def __init__(self, display, root):
        self.display = display
        self.home = root / "home"
        self.home.mkdir(exist_ok=True)
        self.exe = executable()
        self.driver = driver_path()
        self.xclip = need_program("xclip", "xclip")

    def env(self, **changes):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LUMICROP_", "XDG_", "DISPLAY", "DBUS_"))}
        env.update(DISPLAY=self.display, HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / ".config"),
                   XDG_CACHE_HOME=str(self.home / ".cache"), XDG_DATA_HOME=str(self.home / ".local/share"))
        env.update(changes)
        return env

    def run_owner(self, data, **env):
        """Pipes `data` into the executable's owner mode, which is expected to end: the finished run."""
        return subprocess.run([self.exe, OWNER_FLAG], input=data, env=self.env(**env), capture_output=True,
                              timeout=60)

    def start_owner(self, started, data):
        """Pipes `data` into the executable's owner mode, waits for it to say that it owns the clipboard,
        and returns the running process."""
        owner = subprocess.Popen([self.exe, OWNER_FLAG], env=self.env(), stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        started.append(owner)
        owner.stdin.write(data)
        owner.stdin.close()
        assert read_line(owner) == "owned\n", owner.stderr.read() if owner.poll() is not None else "no answer"
        return owner

    def driver_line(self, *args, **env):
        run = subprocess.run([self.driver, *args], env=self.env(**env), capture_output=True, timeout=60)
        assert run.returncode == 0 and run.stderr == b"", run
        return run.stdout.decode().rstrip("\n")

    def flush(self, picture, folder, **env):
        """Hands `picture` over as a capture process does; the driver's report as a dict, with the lines
        that the hand-over logged under "log"."""
        raw = folder / "picture.rgb"
        raw.write_bytes(picture.tobytes())
        logged = len(self.log())
        line = self.driver_line("flush", str(picture.width), str(picture.height), str(raw), **env)
        assert line.startswith("flush "), line
        report = dict(field.split("=", 1) for field in line.split()[1:])
        report["log"] = self.log()[logged:]
        return report

    def log(self):
        path = self.home / ".config" / "Lumicrop" / "lumicrop.log"
        data = path.read_bytes() if path.exists() else b""
        lines = [match.group(2).decode() for match in LOG_LINE.finditer(data)]
        assert sum(len(match.group(0)) for match in LOG_LINE.finditer(data)) == len(data), data
        return lines

    def locker(self):
        return self.driver_line("locker")

    def read(self, target):
        """What `xclip -o` gets for `target`: (status, bytes)."""
        run = subprocess.run([self.xclip, "-selection", "clipboard", "-t", target, "-o"], env=self.env(),
                             capture_output=True, timeout=60)
        return run.returncode, run.stdout

    def targets(self):
        status, data = self.read("TARGETS")
        assert status == 0, "the clipboard offers no TARGETS"
        return data.decode().split()

    def take_with_text(self, text):
        """Another program takes the clipboard: xclip, kept in the foreground so that we own its pid."""
        return ClipboardText(self.display, text).process

    def owner_pids(self):
        """The clipboard owners running on this display: processes started as [program, --clipboard-owner]."""
        pids = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                argv = (entry / "cmdline").read_bytes().split(b"\0")[:-1]
                environ = (entry / "environ").read_bytes().split(b"\0")
            except OSError:
                continue
            if argv[1:] == [OWNER_FLAG.encode()] and f"DISPLAY={self.display}".encode() in environ \
                    and is_running(int(entry.name)):
                pids.append(int(entry.name))
        return pids

    def the_owner(self):
        pids = self.owner_pids()
        assert len(pids) == 1, f"want one clipboard owner, found {pids}"
        return pids[0]


@pytest.fixture(scope="module")
def x_server(tmp_path_factory):
    with XServer(1280, 800, tmp_path_factory.mktemp("xvfb")) as server:
        yield server


@pytest.fixture
def desk(x_server, tmp_path):
    desk = Desk(x_server.display, tmp_path)
    yield desk
    # Owners that a test left behind were started by it (on this private display only).
    for pid in desk.owner_pids():
        os.kill(pid, signal.SIGKILL)
        wait_gone(pid, 10)


@pytest.fixture
def started(desk):
    """Processes a test starts and wants ended after it."""
    processes = []
    yield processes
    for process in processes:
        if process.poll() is None:
            process.kill()
        process.wait(10)


# --- The owner mode ------------------------------------------------------------------------------------

def test_owner_serves_its_png_until_another_program_takes_the_clipboard(desk, started):
    png = png_bytes(noise_picture(320, 200))
    process = desk.start_owner(started, png)

    owner = desk.the_owner()
    assert owner == process.pid
    assert desk.targets() == TARGETS
    assert desk.read("image/png") == (0, png)
    assert desk.read("text/plain")[0] != 0, "a target the owner does not have must be refused"
    assert desk.locker() == f"locker found=1 pid={owner} path={os.path.realpath(desk.exe)}"

    # It keeps nothing of whoever started it: the root folder, no inherited files.
    assert os.readlink(f"/proc/{owner}/cwd") == "/"
    files = {int(fd): os.readlink(f"/proc/{owner}/fd/{fd}") for fd in os.listdir(f"/proc/{owner}/fd")}
    assert [files.pop(fd) for fd in (0, 1, 2)] == ["/dev/null"] * 3
    assert len(files) == 1 and next(iter(files.values())).startswith("socket:"), files  # the X connection

    xclip = desk.take_with_text("x")
    started.append(xclip)
    assert process.wait(10) == 0, "the owner must end once another program owns the clipboard"
    assert process.stderr.read() == b""
    assert desk.read("UTF8_STRING") == (0, b"x")
    # xclip's window has no _NET_WM_PID: the X server names its process.
    assert desk.locker() == f"locker found=1 pid={xclip.pid} path={os.path.realpath(desk.xclip)}"


@pytest.mark.parametrize("data, display, status, message", [
    pytest.param(b"", None, 2, "nothing on standard input", id="nothing"),
    pytest.param("café\n".encode("latin-1"), None, 2, NEITHER, id="Latin-1 text"),
    pytest.param(b"two\0words", None, 2, NEITHER, id="text with NUL"),
    pytest.param("\ud800".encode("utf-8", "surrogatepass"), None, 2, NEITHER, id="UTF-8 surrogate"),
    pytest.param(png_bytes(noise_picture(4, 4))[:20], None, 2, NEITHER, id="truncated header"),
    pytest.param(png_bytes(noise_picture(4, 4)), unused_display(), 1, "cannot open the X display", id="no display"),
])
def test_owner_refuses_what_it_cannot_serve(desk, data, display, status, message):
    run = desk.run_owner(data, **({"DISPLAY": display} if display else {}))
    assert run.returncode == status, run
    assert run.stdout == b""
    assert run.stderr.decode() == f"lumicrop --clipboard-owner: {message}\n"
    assert desk.owner_pids() == []
    assert desk.locker() == "locker found=0 pid=0 path=?"


# (text, targets offered): a colour as the loupe copies it, a text beyond ASCII, and one large enough to
# need an incremental transfer.
TEXTS = [
    pytest.param("#1A2B3C", ASCII_TARGETS, id="colour"),
    pytest.param("颜色 #1A2B3C\n", TEXT_TARGETS, id="beyond ASCII"),
    pytest.param("#1A2B3C\n" * 40000, ASCII_TARGETS, id="incremental"),
]


@pytest.mark.parametrize("text, targets", TEXTS)
def test_owner_serves_a_text_until_another_program_takes_the_clipboard(desk, started, text, targets):
    data = text.encode()
    process = desk.start_owner(started, data)
    assert desk.targets() == targets
    for target in targets[3:]:
        assert desk.read(target) == (0, data), target
    for target in {"image/png", "STRING", "TEXT"} - set(targets):
        assert desk.read(target)[0] != 0, f"{target} must be refused"
    started.append(desk.take_with_text("x"))
    assert process.wait(10) == 0, "the owner must end once another program owns the clipboard"
    assert process.stderr.read() == b""


def test_multiple_converts_each_pair_and_refuses_the_unknown(desk, started, tmp_path):
    png = png_bytes(noise_picture(640, 480))  # large: its pair goes incrementally
    assert len(png) > MAX_WHOLE_PROPERTY
    desk.start_owner(started, png)
    lines = desk.driver_line("multiple", str(tmp_path / "multiple.png")).split("\n")
    assert lines[:2] == ["pairs 4", "filler 0"]
    assert lines[2] == "TARGETS: " + " ".join(TARGETS)
    assert lines[3].startswith("TIMESTAMP: ") and int(lines[3].split()[1]) > 0
    assert lines[4:] == [f"image/png: {len(png)} bytes", "text/plain: refused"]
    assert (tmp_path / "multiple.png").read_bytes() == png


# (filler pairs before the four, the answer): 40,000 pairs are 80,000 atoms, more than one reply of the
# property holds and an answer longer than one request carries; 600,000 pairs go beyond what the owner
# serves, and the request is refused whole rather than answered in part.
LONG_MULTIPLES = [
    pytest.param(40000, "answered", id="40,000 pairs"),
    pytest.param(600000, "refused", id="600,000 pairs"),
]


@pytest.mark.parametrize("fill, answer", LONG_MULTIPLES)
def test_long_multiple_is_answered_whole_or_refused(desk, started, tmp_path, fill, answer):
    png = png_bytes(noise_picture(64, 48))
    desk.start_owner(started, png)
    lines = desk.driver_line("multiple", str(tmp_path / "multiple.png"), str(fill)).split("\n")
    if answer == "refused":
        assert lines == ["MULTIPLE refused"]
    else:
        assert lines[:3] == [f"pairs {fill + 4}", f"filler {fill}", "TARGETS: " + " ".join(TARGETS)]
        assert lines[3].startswith("TIMESTAMP: ") and int(lines[3].split()[1]) > 0
        assert lines[4:] == [f"image/png: {len(png)} bytes", "text/plain: refused"]
        assert (tmp_path / "multiple.png").read_bytes() == png
    assert desk.read("image/png") == (0, png), "the owner must go on serving"


def start_slow_reader(desk, started, path):
    """A reader of image/png that has taken the first chunk of an incremental transfer and waits; returns
    it and its window."""
    reader = subprocess.Popen([desk.driver, "slow-read", str(path)], env=desk.env(), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    started.append(reader)
    line = read_line(reader)
    assert line.startswith("paused 0x"), line
    return reader, line.split()[1]


def resume(reader):
    reader.stdin.write(b"go\n")
    reader.stdin.flush()


def test_transfers_in_progress_outlive_the_selection_and_a_stalled_reader_is_dropped(desk, started, tmp_path):
    png = png_bytes(noise_picture(640, 480))
    assert len(png) > MAX_WHOLE_PROPERTY
    owner = desk.start_owner(started, png)
    going, _ = start_slow_reader(desk, started, tmp_path / "going.png")
    stalled, _ = start_slow_reader(desk, started, tmp_path / "stalled.png")

    started.append(desk.take_with_text("taken"))
    assert owner.poll() is None, "the owner must finish the transfers in progress"
    resume(going)
    assert read_line(going) == f"read {len(png)}\n"
    assert (tmp_path / "going.png").read_bytes() == png

    # The other reader never takes its next chunk: the owner gives it up and ends.
    assert owner.wait(20) == 0, "a stalled reader must not keep the owner alive"
    assert stalled.poll() is None


def test_last_chunk_reaches_a_reader_after_the_owner_has_gone(desk, started, tmp_path):
    # The owner ends as soon as it has written the last (empty) chunk; the reader must still see it.
    png = png_bytes(noise_picture(640, 480))
    assert len(png) > MAX_WHOLE_PROPERTY
    for round in range(5):
        owner = desk.start_owner(started, png)
        reader, _ = start_slow_reader(desk, started, tmp_path / "slow.png")
        started.append(desk.take_with_text(f"taken {round}"))
        resume(reader)
        assert read_line(reader) == f"read {len(png)}\n", f"round {round}: the reader did not get the end"
        assert (tmp_path / "slow.png").read_bytes() == png
        assert owner.wait(10) == 0


# What another client sends the owner with SendEvent, as if the X server had: none of it may end the owner,
# take the clipboard from it or disturb a transfer in progress.
FORGERIES = [
    pytest.param("request-max-id", False, id="request from the largest window id"),
    pytest.param("request-into", True, id="request into a reader's transfer"),
    pytest.param("clear", False, id="selection cleared"),
    pytest.param("chunk-taken", True, id="reader's chunk taken"),
]


@pytest.mark.parametrize("forgery, at_reader", FORGERIES)
def test_events_sent_by_other_clients_change_nothing(desk, started, tmp_path, forgery, at_reader):
    png = png_bytes(noise_picture(640, 480))
    assert len(png) > MAX_WHOLE_PROPERTY
    owner = desk.start_owner(started, png)
    reader, window = start_slow_reader(desk, started, tmp_path / "slow.png")

    assert desk.driver_line("forge", forgery, *([window] if at_reader else [])) == "forged"
    resume(reader)
    assert read_line(reader) == f"read {len(png)}\n"
    assert (tmp_path / "slow.png").read_bytes() == png
    assert desk.read("image/png") == (0, png)
    assert owner.poll() is None and desk.the_owner() == owner.pid


# --- The hand-over from a process that ends at once ---------------------------------------------------

def assert_handed_over(report):
    """The hand-over succeeded; a busy machine may make the owner late for the first attempts."""
    assert report["outcome"] == "done" and report["children"] == "0", report
    attempts = len(report["log"])
    assert 1 <= attempts <= ATTEMPTS, report
    assert report["log"] == [WAITING_LINE.format(n) for n in range(1, attempts)] + [OK_LINE.format(attempts)]


def test_copy_outlives_the_process_that_made_it(desk, tmp_path):
    picture = position_picture(400, 300)
    assert_handed_over(desk.flush(picture, tmp_path))

    # The driver has ended; the owner is no child of it, runs in a session of its own, and still serves
    # the copy, keeping nothing of the driver.
    owner = desk.the_owner()
    state, parent, session = proc_status(owner)
    assert session == owner and parent != os.getpid()
    assert os.readlink(f"/proc/{owner}/cwd") == "/"
    files = {int(fd): os.readlink(f"/proc/{owner}/fd/{fd}") for fd in os.listdir(f"/proc/{owner}/fd")}
    assert [files.pop(fd) for fd in (0, 1, 2)] == ["/dev/null"] * 3
    assert len(files) == 1 and next(iter(files.values())).startswith("socket:"), files
    assert desk.targets() == TARGETS
    status, png = desk.read("image/png")
    assert status == 0 and len(png) <= MAX_WHOLE_PROPERTY
    (tmp_path / "pasted.png").write_bytes(png)
    assert read_png(tmp_path / "pasted.png").tobytes() == picture.tobytes()
    assert desk.locker() == f"locker found=1 pid={owner} path={os.path.realpath(desk.driver)}"


def test_large_copy_goes_incrementally_to_two_readers_at_once(desk, tmp_path):
    picture = noise_picture(3840, 2160)
    assert_handed_over(desk.flush(picture, tmp_path))
    readers = [subprocess.Popen([desk.xclip, "-selection", "clipboard", "-t", "image/png", "-o"], env=desk.env(),
                                stdout=subprocess.PIPE) for _ in range(2)]
    pasted = [reader.communicate(timeout=120)[0] for reader in readers]
    assert [reader.returncode for reader in readers] == [0, 0]
    assert len(pasted[0]) > MAX_WHOLE_PROPERTY and pasted[0] == pasted[1]
    (tmp_path / "pasted.png").write_bytes(pasted[0])
    assert read_png(tmp_path / "pasted.png").tobytes() == picture.tobytes()


# A stand-in owner that never answers is waited for by every attempt, never raced by a second one; one
# that ends is replaced at the next attempt. (A slow machine, or a sanitizer build, can make an ending
# owner outlast an attempt's wait: that attempt reports it as late, and the next waits for it again.)
OWNERS_THAT_FAIL = [
    pytest.param("mute", id="never answers"),
    pytest.param("fail", id="ends at once"),
]


@pytest.mark.parametrize("behaviour", OWNERS_THAT_FAIL)
def test_hand_over_to_an_owner_that_fails(desk, tmp_path, behaviour):
    started = tmp_path / "owners-started"
    report = desk.flush(position_picture(40, 30), tmp_path, CLIPBOARD_DRIVER_OWNER=behaviour,
                        CLIPBOARD_DRIVER_OWNER_STARTS=str(started))
    print(f"{behaviour}: the hand-over blocked its caller for {report['ms']} ms")
    assert report["outcome"] == "failed" and report["children"] == "0", report
    log = report["log"]
    assert len(log) == ATTEMPTS + 1 and log[-1] == GAVE_UP_LINE, log
    ended = [n for n in range(1, ATTEMPTS + 1) if log[n - 1] == FAILED_LINE.format(n)]
    late = [n for n in range(1, ATTEMPTS + 1) if log[n - 1] == WAITING_LINE.format(n)]
    assert sorted(ended + late) == list(range(1, ATTEMPTS + 1)), log
    if behaviour == "mute":
        assert ended == []
    else:
        assert ended, "an owner that ends must be reported as failed"
    # The first attempt starts an owner, and so does each attempt after one whose owner ended.
    assert started.read_text() == "started\n" * (1 + len([n for n in ended if n < ATTEMPTS]))
    # An owner that did not make it is ended with the hand-over: it can never take the clipboard later.
    assert desk.owner_pids() == []


def test_flush_without_a_display_is_not_attempted(desk, tmp_path):
    report = desk.flush(position_picture(4, 4), tmp_path, DISPLAY=unused_display())
    assert report["outcome"] == "not-attempted", report
    assert report["log"] == ["clipboard flush error: cannot open the X display"]


# --- With a clipboard manager ---------------------------------------------------------------------------

@pytest.fixture
def clipman(desk, tmp_path):
    """xfce4-clipman on the test's display, on a D-Bus session of its own."""
    with ClipboardManager(desk.display, tmp_path / "clipman") as manager:
        assert desk.driver_line("manager") == "manager yes"
        yield manager


def test_clipboard_manager_keeps_a_text_after_the_owner(desk, clipman, started):
    process = desk.start_owner(started, b"#1A2B3C")
    owner = process.pid
    # The manager reads the targets and the text as the owner changes: the owner answers, then is quiet.
    sending = {"sent": bytes_sent(owner), "since": time.monotonic(), "answered": False}

    def answered_and_quiet():
        if process.poll() is not None:
            return True  # the manager saved it at the owner's request, and the owner went
        if (now_sent := bytes_sent(owner)) != sending["sent"]:
            sending.update(sent=now_sent, since=time.monotonic(), answered=True)
        return sending["answered"] and time.monotonic() - sending["since"] >= 0.5

    poll_until(answered_and_quiet, "xfce4-clipman to read the text", every=0.1)
    if process.poll() is None:
        os.kill(owner, signal.SIGTERM)
        wait_gone(owner, 10)
    poll_until(lambda: desk.read("UTF8_STRING") == (0, b"#1A2B3C"), "the clipboard manager to keep the text",
               timeout=10, every=0.1)


def test_clipboard_manager_keeps_the_copy_after_the_owner(desk, clipman, tmp_path):
    picture = noise_picture(640, 480)
    assert_handed_over(desk.flush(picture, tmp_path))
    owner = desk.the_owner()
    status, png = desk.read("image/png")
    assert status == 0 and len(png) > MAX_WHOLE_PROPERTY
    (tmp_path / "pasted.png").write_bytes(png)
    assert read_png(tmp_path / "pasted.png").tobytes() == picture.tobytes()

    # The manager copies the clipboard when its owner changes (once for its history, once to keep), and
    # serves its copy once the owner has gone, however that happens. With our own read, the owner has
    # then sent the image three times; the end of the last transfer (an empty chunk) follows once the
    # manager has taken the last piece, after which the owner sends nothing more.
    sending = {"sent": bytes_sent(owner), "since": time.monotonic()}

    def read_three_times_and_quiet():
        if (now_sent := bytes_sent(owner)) != sending["sent"]:
            sending.update(sent=now_sent, since=time.monotonic())
        return sending["sent"] >= 3 * len(png) and time.monotonic() - sending["since"] >= 0.5

    poll_until(read_three_times_and_quiet, "xfce4-clipman to read the image", every=0.1)
    assert is_running(owner), "the manager takes the clipboard only after the owner has gone"
    os.kill(owner, signal.SIGTERM)
    wait_gone(owner, 10)
    status = poll_until(lambda: (read := desk.read("image/png"))[0] == 0 and read,
                        "the clipboard manager to keep the image", timeout=10, every=0.1)
    assert status[1] == png, "the manager serves the very bytes it saved"
    assert desk.locker().startswith("locker found=1 ")
    assert desk.owner_pids() == []
