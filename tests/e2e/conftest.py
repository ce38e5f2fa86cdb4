"""Shared pieces of the end-to-end tests.

A private Xvfb per test module showing a known picture, and runs of the real executable with a home and
configuration folder of their own under the test's temporary folder (never the user's real ones).
"""

import os
import re
import subprocess
from contextlib import contextmanager
from dataclasses import dataclass
from io import BytesIO
from pathlib import Path

import pytest
from desktop import XServer
from PIL import Image

# Lines of standard output and of lumicrop.log end in LF on Linux and in CR LF on Windows.
LINE_END, WINDOWS_LINE_END = b"\n", b"\r\n"


def log_line_pattern(line_end):
    """"YYYY-mm-dd HH:MM:SS  message" and the line end: one line of lumicrop.log."""
    return re.compile(rb"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)  ([^\r\n]*)" + re.escape(line_end))


LOG_LINE, WINDOWS_LOG_LINE = log_line_pattern(LINE_END), log_line_pattern(WINDOWS_LINE_END)
USAGE_LINE = b"CLI_ERR usage: --cli full | --cli region x,y,w,h [-o out.png]"
USAGE, WINDOWS_USAGE = USAGE_LINE + LINE_END, USAGE_LINE + WINDOWS_LINE_END


# --- Known pictures -----------------------------------------------------------------------------------

def position_picture_program():
    path = os.environ.get("LUMICROP_POSITION_PICTURE")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("LUMICROP_POSITION_PICTURE does not name the built position_picture program: run through ctest")
    return path


def position_picture(width, height):
    """The position picture (tests/tools/position_picture.h): every pixel names its own position, so an
    off-by-one crop, a swapped channel or a wrong origin shows at once, and `position_of` reads it back."""
    made = subprocess.run([position_picture_program(), str(width), str(height)], capture_output=True, timeout=60,
                          check=True)
    return Image.frombytes("RGB", (width, height), made.stdout)


def position_of(rgb):
    """The position that a pixel of the position picture names."""
    told = subprocess.run([position_picture_program(), "--at", *map(str, rgb)], capture_output=True, text=True,
                          timeout=60, check=True)
    x, y = told.stdout.split()
    return int(x), int(y)


def crop(picture, x, y, w, h):
    return picture.crop((x, y, x + w, y + h))


# --- PNG checks ----------------------------------------------------------------------------------------

def read_png(path):
    """The image of an 8-bit RGB PNG without alpha; fails on any other kind of file."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    assert data[12:16] == b"IHDR"
    bit_depth, colour_type = data[24], data[25]
    assert (bit_depth, colour_type) == (8, 2), f"{path}: bit depth {bit_depth}, colour type {colour_type}; want 8-bit RGB"
    image = Image.open(BytesIO(data))
    image.load()
    return image


def assert_png_shows(path, expected):
    """The PNG at `path` holds exactly the pixels of `expected`."""
    got = read_png(path)
    assert got.size == expected.size, f"{path}: {got.size[0]}x{got.size[1]}, want {expected.size[0]}x{expected.size[1]}"
    if got.tobytes() == expected.tobytes():
        return
    for y in range(got.height):
        for x in range(got.width):
            if got.getpixel((x, y)) != expected.getpixel((x, y)):
                pytest.fail(f"{path}: pixel ({x},{y}) is {got.getpixel((x, y))} (screen position "
                            f"{position_of(got.getpixel((x, y)))}), want {expected.getpixel((x, y))} "
                            f"(screen position {position_of(expected.getpixel((x, y)))})")


# --- X servers ----------------------------------------------------------------------------------------

def unused_display():
    """A display name no X server listens on."""
    for number in range(900, 1000):
        if not Path(f"/tmp/.X11-unix/X{number}").exists() and not Path(f"/tmp/.X{number}-lock").exists():
            return f":{number}"
    raise AssertionError("no unused display number")


# Two RandR monitors on a 2880 x 1200 screen: a small one at the left, and the primary one beside it and
# 120 lower, so that the desktop reaches left of and above the primary monitor.
PRIMARY_LEFT, PRIMARY_TOP = 960, 120


@contextmanager
def two_monitor_screen(tmp_path_factory):
    """An X server with the two monitors above, showing the position picture."""
    with XServer(2880, 1200, tmp_path_factory.mktemp("xvfb")) as server:
        server.set_monitors(("LEFT", "960/254x1080/286+0+0", "screen"),
                            ("*RIGHT", f"1920/508x1080/286+{PRIMARY_LEFT}+{PRIMARY_TOP}", "none"))
        server.show(position_picture(2880, 1200))
        yield server


@pytest.fixture(scope="module")
def screen(tmp_path_factory):
    """One 1920 x 1080 X server per module, showing the position picture."""
    with XServer(1920, 1080, tmp_path_factory.mktemp("xvfb")) as server:
        server.show(position_picture(1920, 1080))
        yield server


# --- Runs of the executable ----------------------------------------------------------------------------

@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes
    line_end: bytes = LINE_END  # how the platform's lines end

    def only_line(self):
        """Standard output as one line ending in the platform's line end, without it: no other line break,
        no stray carriage return."""
        out = self.stdout
        assert out.endswith(self.line_end), f"stdout does not end in {self.line_end!r}: {out!r}"
        line = out[:-len(self.line_end)]
        assert b"\r" not in line and b"\n" not in line, f"not one line ending in {self.line_end!r}: {out!r}"
        return line

    def ok_line(self):
        """The path and size from the "CLI_OK <path> <w>x<h>" line: the size is the last word."""
        assert self.status == 0, f"status {self.status}, stdout {self.stdout!r}, stderr {self.stderr!r}"
        line = self.only_line()
        assert line.startswith(b"CLI_OK "), self.stdout
        path, size = line[7:].decode().rsplit(" ", 1)
        w, h = size.split("x")
        return path, int(w), int(h)

    def error_text(self):
        """The description from a "CLI_ERR ..." line of a failed run (status 1)."""
        assert self.status == 1, f"status {self.status}, stdout {self.stdout!r}, stderr {self.stderr!r}"
        line = self.only_line()
        assert line.startswith(b"CLI_ERR "), self.stdout
        description = line[8:].decode()
        assert description.strip(), "empty error description"
        return description


def executable():
    path = os.environ.get("LUMICROP_EXE")
    if not path:
        pytest.fail("LUMICROP_EXE is not set: run these tests through ctest (ctest --preset linux -L e2e)")
    if not os.access(path, os.X_OK):
        pytest.fail(f"LUMICROP_EXE={path} is not an executable: build it (cmake --build --preset linux)")
    return path


class Lumicrop:
    """Runs the real executable on a display, with HOME and XDG_CONFIG_HOME in a folder of the test."""

    def __init__(self, exe, display, root):
        self.exe = exe
        self.display = display
        self.home = root / "home"
        self.config = root / "config"
        self.home.mkdir()

    @property
    def log_path(self):
        return self.config / "Lumicrop" / "lumicrop.log"

    @property
    def config_path(self):
        return self.config / "Lumicrop" / "config.json"

    def write_config(self, data):
        """Leaves config.json as a user or another program would: `data` as it is (a text as UTF-8)."""
        self.config_path.parent.mkdir(parents=True, exist_ok=True)
        self.config_path.write_bytes(data.encode() if isinstance(data, str) else data)

    def env(self, **changes):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LUMICROP_", "XDG_", "DISPLAY"))}
        env.update(DISPLAY=self.display, HOME=str(self.home), XDG_CONFIG_HOME=str(self.config))
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def start(self, *args, cwd=None, prefix=(), **env):
        return subprocess.Popen([*prefix, self.exe, *args], cwd=cwd, env=self.env(**env), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run(self, *args, cwd=None, prefix=(), **env):
        """Runs to the end; `env` sets (or, with None, removes) environment variables."""
        process = self.start(*args, cwd=cwd, prefix=prefix, **env)
        stdout, stderr = process.communicate(timeout=60)
        return Run(process.returncode, stdout, stderr)

    def log_messages(self):
        """The messages of the log, checking that every line has the time stamp and ends in LF (no CR)."""
        if not self.log_path.exists():
            return []
        data = self.log_path.read_bytes()
        messages, pos = [], 0
        while pos < len(data):
            line = LOG_LINE.match(data, pos)
            assert line, f"malformed log line at byte {pos}: {data[pos:pos + 120]!r}"
            messages.append(line.group(2).decode())
            pos = line.end()
        return messages


@pytest.fixture
def lumicrop(screen, tmp_path):
    return Lumicrop(executable(), screen.display, tmp_path)


def files_under(folder):
    """Every file and folder below `folder`, as relative paths."""
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*"))
