"""Driving a real capture: start `lumicrop --capture` on a 200 % desktop, wait for its overlay, drag and press
keys with xdotool, wait for the process to end, and read the clipboard back with xclip afterwards.

Mouse positions given to xdotool are physical X pixels; the overlay works in logical pixels (half of them
at QT_SCALE_FACTOR=2). `selection` and `crop_rect` say, from the pointer positions alone, which selection
the overlay makes and which image pixels a copy or save takes.
"""

import ctypes
import math
import os
import re
import subprocess
import time
from io import BytesIO
from pathlib import Path

import pytest
from desktop import Running, SessionBus, end, need_program, poll_until
from PIL import Image

SCALE = 2  # QT_SCALE_FACTOR of every capture here: a 200 % desktop
TIMEOUT = 60  # seconds for any one step to show; generous, the CI machine has two busy cores
OVERLAY_CLASS = "lumicrop"  # the instance part of the capture windows' WM_CLASS
SAVE_DIALOG_TITLE = "保存截图"


# --- What the overlay makes of pointer positions ------------------------------------------------------------

def logical(physical):
    """An X pointer position in overlay coordinates: divided by the scale, rounded to the nearest whole pixel
    (halves up)."""
    return tuple(math.floor(v / SCALE + 0.5) for v in physical)


def selection(press, last_move, screen=(1920, 1080)):
    """The selection (left, top, width, height) of a drag from its press to its last move (physical pixels)
    on a screen of `screen` physical pixels: Qt's QRect(press, last_move).normalized(), the last move kept
    on the screen. The rectangle is inclusive (width = x2 - x1 + 1); normalizing a backwards one keeps its
    inner edges, so a drag to the left or up comes out 2 pixels narrower than the same drag to the right or
    down."""
    (x1, y1) = logical(press)
    (x2, y2) = (min(v, size // SCALE - 1) for v, size in zip(logical(last_move), screen))

    def span(a, b):
        return (a, b - a + 1) if b >= a else (b + 1, a - b - 1)

    (left, width), (top, height) = span(x1, x2), span(y1, y2)
    return left, top, width, height


def crop_rect(sel, size):
    """The image rectangle that a copy or save takes for the drag's selection `sel` (None: no drag) on a
    screen of `size` physical pixels. A drag under 4 pixels either way leaves no selection, and no selection
    means the whole screen. Corner and size are scaled separately, each truncated, then cut at the edge."""
    pw, ph = size
    if sel is None or sel[2] < 4 or sel[3] < 4:
        return 0, 0, pw, ph
    left, top, width, height = sel
    x, y = max(0, int(left * SCALE)), max(0, int(top * SCALE))
    return x, y, min(pw - x, int(width * SCALE)), min(ph - y, int(height * SCALE))


# --- X tools --------------------------------------------------------------------------------------------------

def x_env(display):
    return dict(os.environ, DISPLAY=display)


def xdotool(display, *args):
    return subprocess.run([need_program("xdotool", "xdotool"), *args], env=x_env(display), capture_output=True,
                          text=True, timeout=TIMEOUT)


def visible_windows(display, *criteria):
    """Ids of the visible windows that `xdotool search` finds with `criteria`."""
    return [int(w) for w in xdotool(display, "search", "--onlyvisible", *criteria).stdout.split()]


def window_shown(display, window):
    done = subprocess.run([need_program("xwininfo", "x11-utils"), "-id", str(window)], env=x_env(display),
                          capture_output=True, text=True, timeout=TIMEOUT)
    return "Map State: IsViewable" in done.stdout


_xlib = None


def selection_owner(display, name):
    """The window that owns the selection `name` on `display`, 0 for none."""
    global _xlib
    if _xlib is None:
        _xlib = ctypes.CDLL("libX11.so.6")
        _xlib.XOpenDisplay.restype = ctypes.c_void_p
        _xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _xlib.XInternAtom.restype = ctypes.c_ulong
        _xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        _xlib.XGetSelectionOwner.restype = ctypes.c_ulong
        _xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = _xlib.XOpenDisplay(display.encode())
    assert connection, f"cannot open the display {display}"
    try:
        return _xlib.XGetSelectionOwner(connection, _xlib.XInternAtom(connection, name.encode(), 0))
    finally:
        _xlib.XCloseDisplay(connection)


def grab_screen(display):
    """The X screen as the user sees it."""
    done = subprocess.run([need_program("import", "imagemagick"), "-window", "root", "png:-"], env=x_env(display),
                          capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return Image.open(BytesIO(done.stdout)).convert("RGB")


def keep_screenshot(display, name):
    """What the user sees, kept in the build's screenshots folder (or the test's) to look at."""
    folder = Path(os.environ.get("LUMICROP_SCREENSHOTS") or ".")
    folder.mkdir(parents=True, exist_ok=True)
    shown = grab_screen(display)
    shown.save(folder / name)
    return shown


def read_clipboard(display, target):
    """xclip's status and output for the clipboard's `target`."""
    done = subprocess.run([need_program("xclip", "xclip"), "-selection", "clipboard", "-t", target, "-o"],
                          env=x_env(display), capture_output=True, timeout=120)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")


def clipboard_png(display, out_path):
    """Writes the clipboard's image/png to `out_path` and returns the path; fails when there is none."""
    status, data, error = read_clipboard(display, "image/png")
    assert status == 0, f"no image/png on the clipboard: {error}"
    out_path.write_bytes(data)
    return out_path


class ClipboardText:
    """xclip owning the clipboard with a text; in the foreground, so that it is the process this ends."""

    def __init__(self, display, text):
        self.display, self.text = display, text
        # Until xclip owns the clipboard, a read goes to the previous owner; an xclip that reads while the
        # ownership changes hands can wait for ever for an answer (seen with any owner that refuses text).
        previous_owner = selection_owner(display, "CLIPBOARD")
        self.process = subprocess.Popen([need_program("xclip", "xclip"), "-quiet", "-selection", "clipboard", "-i"],
                                        env=x_env(display), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.process.stdin.write(text.encode())
        self.process.stdin.close()
        poll_until(lambda: selection_owner(display, "CLIPBOARD") not in (0, previous_owner),
                   "xclip to take the clipboard", timeout=TIMEOUT, every=0.02, watch=Running(self.process, "xclip"))
        assert self.read() == text

    def read(self):
        status, data, _ = read_clipboard(self.display, "UTF8_STRING")
        return data.decode(errors="replace") if status == 0 else None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(TIMEOUT)


class ClipboardManager:
    """xfce4-clipman on `display`, on a D-Bus session bus of its own, with its home under `root`."""

    def __init__(self, display, root):
        self.display, self.root = display, Path(root)
        folders = {name: self.root / name for name in ("home", "config", "cache", "data", "runtime")}
        for folder in folders.values():
            folder.mkdir(parents=True, mode=0o700)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "DISPLAY"))}
        env.update(DISPLAY=display, HOME=str(folders["home"]), XDG_CONFIG_HOME=str(folders["config"]),
                   XDG_CACHE_HOME=str(folders["cache"]), XDG_DATA_HOME=str(folders["data"]),
                   XDG_RUNTIME_DIR=str(folders["runtime"]), NO_AT_BRIDGE="1", GTK_A11Y="none")
        self.cache = folders["cache"] / "xfce4" / "clipman"
        self.bus = SessionBus(env)
        self.log = self.root / "clipman.log"
        self.manager = subprocess.Popen([need_program("xfce4-clipman", "xfce4-clipman")],
                                        env=dict(env, DBUS_SESSION_BUS_ADDRESS=self.bus.address),
                                        stdin=subprocess.DEVNULL, stdout=open(self.log, "wb"), stderr=subprocess.STDOUT)
        # It is ready once it manages the clipboard (ICCCM's CLIPBOARD_MANAGER selection).
        try:
            poll_until(lambda: selection_owner(display, "CLIPBOARD_MANAGER") != 0, "xfce4-clipman to start",
                       timeout=TIMEOUT, watch=self)
        except BaseException:
            self.stop()
            raise

    def ended(self):
        if self.manager.poll() is not None:
            return "xfce4-clipman ended: " + self.log.read_text(errors="replace")
        return None

    def state(self):
        return f"its cache holds {sorted(self.cache.glob('*'))}"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def history_image(self):
        """The newest image in the manager's history, once it has written it."""
        path = self.cache / "image0.png"
        poll_until(path.exists, "xfce4-clipman to keep the image", timeout=TIMEOUT, watch=self)
        time.sleep(0.5)  # let it finish writing
        image = Image.open(path)
        image.load()
        return image

    def stop(self):
        end(self.manager)
        self.bus.stop()


# --- One capture ---------------------------------------------------------------------------------------------

class Capture:
    """One `lumicrop --capture` process on the display of `lumicrop` (a conftest.Lumicrop) at a 200 % scale
    (or `scale`, or the per-monitor `screen_scales` of QT_SCREEN_SCALE_FACTORS), with a runtime folder of its
    own under `folder` (the capture lock lives there), or `runtime` when given (a folder that other
    processes share). `screens` is the number of monitors: each gets an overlay window; `overlay` is the one
    that takes the keyboard at the start (the primary monitor's). `prefix` is a command the executable runs
    under (prlimit, say); `env` sets further variables."""

    def __init__(self, lumicrop, folder, scale=SCALE, screen_scales=None, screens=1, prefix=(), runtime=None,
                 **env):
        self.lumicrop = lumicrop
        self.display = lumicrop.display
        self.screens = screens
        if runtime is None:
            runtime = Path(folder) / "runtime"
            runtime.mkdir(parents=True, mode=0o700)
        else:
            Path(folder).mkdir(parents=True, exist_ok=True)
        self.process = lumicrop.start("--capture", cwd=folder, prefix=prefix, QT_QPA_PLATFORM="xcb",
                                      QT_SCALE_FACTOR=None if screen_scales else str(scale),
                                      QT_SCREEN_SCALE_FACTORS=screen_scales, QT_AUTO_SCREEN_SCALE_FACTOR=None,
                                      QT_QPA_PLATFORMTHEME=None, XDG_RUNTIME_DIR=str(runtime), **env)
        self.overlay = None
        self.overlays = []
        self.status = None
        self.stdout = self.stderr = b""

    def log(self):
        return self.lumicrop.log_messages()

    def ended(self):
        """For poll_until: why waiting is in vain, once the capture has ended before the test waited for
        its end."""
        if self.status is not None or self.process.poll() is None:
            return None
        self.wait_exit()
        return f"the capture ended with status {self.status}; stderr {self.stderr[-2000:]!r}; log {self.log()}"

    def state(self):
        return f"log {self.log()}"

    def wait_ready(self):
        """Waits until the overlay is mapped and has the keyboard focus; returns the log so far."""
        poll_until(lambda: any(m.startswith("capture: phys=") for m in self.log()), "the capture line in the log",
                   watch=self)
        windows = poll_until(self.overlay_windows, "the overlay", watch=self)
        if self.screens > 1:
            windows = poll_until(lambda: (w := self.overlay_windows()) and len(w) >= self.screens and w,
                                 "an overlay on every monitor", watch=self)
        assert len(windows) == self.screens, f"{len(windows)} visible capture windows, want {self.screens}: {windows}"
        self.overlays = windows
        self.overlay = poll_until(lambda: self.focus() in windows and self.focus(),
                                  "an overlay to take the keyboard focus", watch=self)
        return self.log()

    def overlay_windows(self):
        """This capture's visible overlay windows: a capture it has just ended may still show its own."""
        return visible_windows(self.display, "--all", "--pid", str(self.process.pid), "--classname", OVERLAY_CLASS)

    def focus(self):
        done = xdotool(self.display, "getwindowfocus")
        return int(done.stdout) if done.returncode == 0 and done.stdout.strip().isdigit() else None

    def shown(self, window):
        return window_shown(self.display, window)

    def drag(self, press, *moves):
        """Left button down at `press`, through `moves`, up where the last move ended (physical pixels)."""
        assert moves and all(a != b for a, b in zip((press, *moves), moves)), "every move must go somewhere"
        args = ["mousemove", *map(str, press), "mousedown", "1"]
        for move in moves:
            args += ["mousemove", *map(str, move)]
        done = xdotool(self.display, *args, "mouseup", "1")
        assert done.returncode == 0, done.stderr

    def key(self, *keys):
        done = xdotool(self.display, "key", *keys)
        assert done.returncode == 0, done.stderr

    def type(self, text):
        done = xdotool(self.display, "type", "--delay", "30", text)
        assert done.returncode == 0, done.stderr

    def wait_for_save_dialog(self):
        """Waits for the save dialog to show with the focus, the overlay hidden; returns the dialog's window."""
        dialog = poll_until(lambda: visible_windows(self.display, "--name", SAVE_DIALOG_TITLE), "the save dialog",
                            watch=self)[0]
        poll_until(lambda: self.focus() == dialog, "the save dialog to take the keyboard focus", watch=self)
        poll_until(lambda: not self.shown(self.overlay), "the overlay to hide behind the save dialog", watch=self)
        return dialog

    def wait_exit(self, timeout=TIMEOUT):
        """The exit status, once the process has ended."""
        if self.status is None:
            try:
                self.stdout, self.stderr = self.process.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.stdout, self.stderr = self.process.communicate()
                pytest.fail(f"the capture did not end within {timeout} s; log {self.log()}")
            self.status = self.process.returncode
        return self.status

    def stop(self):
        """Ends the process if a failed test left it running."""
        if self.process.poll() is None:
            self.process.kill()
        self.wait_exit()


# --- The first frames, pixel by pixel ---------------------------------------------------------------------

def probe_program():
    path = os.environ.get("LUMICROP_HANDOVER_PROBE")
    if not path or not os.access(path, os.X_OK):
        pytest.fail(f"LUMICROP_HANDOVER_PROBE={path!r} is not a program: run this suite through ctest")
    return path


DIM_ALPHA = 105  # the overlay's dimming


def dimmed(rgb):
    """A pixel under black at the overlay's alpha, as the toolkit and the X server's RENDER round it."""
    def channel(v):
        t = v * (255 - DIM_ALPHA)
        return (t + (t >> 8) + 0x80) >> 8
    return tuple(channel(v) for v in rgb)


def assert_unseen_handover(live, summary, readings):
    """That a HandoverProbe's readings of a capture's first frames show what the user must see at the
    probed points (`live`: the desktop's pixels there): the live desktop until the frozen screen is up
    (never black, never a half-painted window), then the same dimmed pixels through the overlay's taking
    its place and after."""
    want = [dimmed(rgb) for rgb in live]
    assert all(sum(rgb) > 100 for rgb in want), "probe points too dark to tell dimmed from black"
    assert summary["frame_ms"] >= 0, "no frozen screen was shown"
    assert summary["gone_ms"] > summary["frame_ms"], "the frozen screen never gave way to the overlay"
    first_dimmed = next((i for i, (_, _, pixels) in enumerate(readings) if pixels == want), None)
    assert first_dimmed is not None, f"the desktop never showed dimmed {want}: {readings[:5]} ... {readings[-5:]}"
    before, after = readings[:first_dimmed], readings[first_dimmed:]
    assert all(pixels == live for _, _, pixels in before), [r for r in before if r[2] != live][:5]
    wrong = [r for r in after if r[2] != want]
    assert not wrong, f"{len(wrong)} readings differ from the dimmed desktop {want}, e.g. {wrong[:5]}"
    assert any(up for _, up, _ in after) and any(ms > summary["gone_ms"] + 100 for ms, _, _ in after), \
        "too few readings around the hand-over"
    # The frozen screen comes first, then the overlay.
    assert readings[first_dimmed][0] <= summary["frame_ms"] + 5 or readings[first_dimmed][1]


class HandoverProbe:
    """tests/tools/handover_probe on `display`, watching `points` and acting as `options` ask; start() gives
    it the launch time (CLOCK_MONOTONIC ns, time.monotonic_ns())."""

    def __init__(self, display, points, *options):
        self.process = subprocess.Popen([probe_program(), *options, *(f"{x},{y}" for x, y in points)],
                                        env=dict(os.environ, DISPLAY=display), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert self.process.stdout.readline() == "ready\n", self.process.stderr.read()

    def start(self, launched_ns):
        self.process.stdin.write(f"{launched_ns}\n")
        self.process.stdin.flush()

    def result(self):
        """The summary (a dict) and the readings: (ms, frame up, [0xRRGGBB per point])."""
        out, err = self.process.communicate(timeout=TIMEOUT)
        lines = out.splitlines()
        assert lines, f"no output from the probe: {err}"
        summary = {k: float(v) for k, v in (word.split("=") for word in lines[0].split())}
        readings = []
        for line in lines[1:]:
            ms, frame, *pixels = line.split()
            readings.append((float(ms), frame == "1", [tuple(bytes.fromhex(p)) for p in pixels]))
        return summary, readings


# The hand-over's success line: a busy machine can make the owner late for the first attempt, and a later
# attempt then finds it ready.
FLUSHED = re.compile(r"clipboard flush: ok \(attempt [1-6]\)")


def lines_in_order(messages, expected):
    """Asserts that the `expected` lines (texts, or patterns a whole line must match) appear among `messages`
    in this order (others may lie between)."""
    position = 0
    for line in expected:
        matches = line.fullmatch if isinstance(line, re.Pattern) else line.__eq__
        found = next((i for i in range(position, len(messages)) if matches(messages[i])), None)
        if found is None:
            pytest.fail(f"log line {getattr(line, 'pattern', line)!r} missing (in this order) from {messages}")
        position = found + 1
