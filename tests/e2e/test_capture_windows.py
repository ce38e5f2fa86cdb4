"""Selecting a window whole: before a drag the capture outlines the window under the pointer, and a click
(a press released where it was made) selects it, cut to the monitor; Return then copies exactly its pixels.

Each desktop is an Xvfb screen showing the position picture, with plain windows of one colour each
(tests/tools/solid_windows) where the test puts them: once with no window manager, where the root's mapped
children are the windows, and once under openbox, which frames them and lists them with their frames
(_NET_CLIENT_LIST_STACKING, _NET_FRAME_EXTENTS). What the user sees of a window is its outer rectangle:
under openbox its frame, the ancestor of the client just below the root, as xwininfo reports it.

The windows lie at odd positions with odd sizes: on a 200 % monitor their edges fall between logical
pixels, and the selection still takes exactly their physical pixels.
"""

import os
import re
import subprocess
from pathlib import Path

import pytest
from capture_support import Capture, clipboard_png, grab_screen, keep_screenshot, x_env, xdotool
from conftest import Lumicrop, assert_png_shows, crop, executable, position_picture
from desktop import XServer, end, need_program, poll_until

ACCENT = (42, 169, 255)  # the selection's colour, which outlines the window under the pointer
SCREEN = (1920, 1080)
# openbox's frame (its default theme) adds a column on either side, and a title bar and a handle: 25 rows.
# The clients are that much smaller, so that the outer rectangles are the same with it and without.
FRAME_ROWS = {"none": 0, "openbox": 25}
FRAME_COLUMNS = {"none": 0, "openbox": 2}
# Bottom to top: LOWER, UPPER over part of it, and OFF reaching past the screen's right edge.
WINDOWS = {"LOWER": (201, 199, 401, 301, "ff0000"), "UPPER": (401, 351, 399, 299, "00ff00"),
           "OFF": (1701, 601, 400, 201, "0000ff")}


def solid_windows_program():
    path = os.environ.get("LUMICROP_SOLID_WINDOWS")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("LUMICROP_SOLID_WINDOWS does not name the built solid_windows program: run through ctest")
    return path


def xwininfo(display, *args):
    done = subprocess.run([need_program("xwininfo", "x11-utils"), *args], env=x_env(display), capture_output=True,
                          text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return done.stdout


def outer_rect(display, window):
    """The window's outer rectangle on the screen (left, top, width, height): the client's ancestor just
    below the root (the client itself without a window manager), border included."""
    while True:
        tree = xwininfo(display, "-tree", "-id", str(window))
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
        root = re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1)
        if parent == root:
            break
        window = int(parent, 16)
    info = xwininfo(display, "-id", str(window))
    value = lambda name: int(re.search(rf"{name}: +(-?\d+)", info).group(1))
    border = value("Border width")
    return (value("Absolute upper-left X") - border, value("Absolute upper-left Y") - border,
            value("Width") + 2 * border, value("Height") + 2 * border)


class Desktop:
    """An X server of `size` showing the position picture, cut into RandR `monitors` (arguments of
    XServer.set_monitors) when given, a window manager (or none) and `windows` (name: left, top, width,
    height of the outer rectangle, colour, and for a window that draws its own shadow the shadow's widths
    outside that rectangle), bottom to top. `rects` are the rectangles the user sees as the windows."""

    def __init__(self, wm, workdir, windows, size=SCREEN, monitors=()):
        self.wm = wm
        self.server = XServer(*size, workdir)
        self.processes = []
        try:
            if monitors:
                self.server.set_monitors(*monitors)
            self.server.show(position_picture(*size))
            if wm == "openbox":
                self.start_openbox(workdir)
            # A window with a shadow of its own asks no window manager for a frame: its X window is what
            # the user sees of it and the shadow around that.
            asked, wanted = [], []
            for x, y, w, h, rgb, *shadow in windows.values():
                if shadow:
                    left, right, top, bottom = shadow[0]
                    outer = (x - left, y - top, w + left + right, h + top + bottom)
                    asked.append(f"{','.join(map(str, outer))},{rgb},{left}:{right}:{top}:{bottom}")
                else:
                    outer = (x, y, w, h)
                    asked.append(f"{x},{y},{w - FRAME_COLUMNS[wm]},{h - FRAME_ROWS[wm]},{rgb}")
                wanted.append(outer)
            self.windows_process = subprocess.Popen(
                [solid_windows_program(), *asked],
                env=self.server.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                text=True)
            self.processes.append(self.windows_process)
            ids = [int(self.windows_process.stdout.readline()) for _ in asked]
            # A window manager frames and places the windows after they are mapped: until then the outer
            # rectangles still change. The frame's corner lies where the client asked for its own.
            poll_until(lambda: [outer_rect(self.display, i) for i in ids] == wanted, "the windows in their places")
            self.rects = {name: tuple(rect[:4]) for name, rect in windows.items()}
        except BaseException:
            self.stop()
            raise

    @property
    def display(self):
        return self.server.display

    def start_openbox(self, workdir):
        home = Path(workdir) / "openbox-home"
        home.mkdir()
        openbox = subprocess.Popen([need_program("openbox", "openbox"), "--sm-disable"],
                                   env=dict(self.server.env(), HOME=str(home), XDG_CONFIG_HOME=str(home / "config")),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(openbox)
        xprop = need_program("xprop", "x11-utils")
        poll_until(lambda: "window id #" in subprocess.run(
            [xprop, "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.server.env(), capture_output=True,
            text=True).stdout, "openbox to manage the screen")

    def stop(self):
        for process in reversed(self.processes):
            if process.stdin:
                process.stdin.close()
            end(process)
        self.server.stop()


@pytest.fixture(scope="module", params=["none", "openbox"])
def desktop(request, tmp_path_factory):
    d = Desktop(request.param, tmp_path_factory.mktemp("xvfb"), WINDOWS)
    yield d
    d.stop()


@pytest.fixture
def lumicrop(desktop, tmp_path):
    return Lumicrop(executable(), desktop.display, tmp_path)


def inside(rect, dx=30, dy=60):
    """A point well inside the window's part that no other window covers here."""
    return rect[0] + dx, rect[1] + dy


def ring(rect):
    """Points on the outermost pixels of the rectangle, one on each edge (on the screen)."""
    x, y, w, h = rect
    right, bottom = min(x + w, SCREEN[0]) - 1, y + h - 1
    return [(x, y + h // 2), (right, y + h // 2), (x + 10, y), (x + 10, bottom)]


def outlined(picture, rect):
    return all(picture.getpixel(p) == ACCENT for p in ring(rect))


def click_and_copy(capture, at, tmp_path):
    """Clicks at `at` once the capture is up, copies with Return and returns the copied PNG's path."""
    try:
        capture.wait_ready()
        done = xdotool(capture.display, "mousemove", *map(str, at), "click", "1")
        assert done.returncode == 0, done.stderr
        poll_until(lambda: any(m.startswith("window selected:") for m in capture.log()), "the window selected",
                   watch=capture)
        capture.key("Return")
        assert capture.wait_exit() == 0, capture.stderr
        return clipboard_png(capture.display, tmp_path / "copied.png")
    finally:
        capture.stop()


def test_hover_outlines_the_window_under_the_pointer(desktop, lumicrop, tmp_path):
    capture = Capture(lumicrop, tmp_path, scale=1)
    try:
        capture.wait_ready()
        lower, upper = desktop.rects["LOWER"], desktop.rects["UPPER"]
        xdotool(desktop.display, "mousemove", *map(str, inside(lower)))
        shown = poll_until(lambda: outlined(s := grab_screen(desktop.display), lower) and s,
                           "the lower window's outline", watch=capture)
        keep_screenshot(desktop.display, f"window_outline_{desktop.wm}.png")
        assert not any(shown.getpixel(p) == ACCENT for p in ring(upper)[1:])
        # Where the upper window covers the lower one, the upper one is outlined, and the lower one's
        # outline is gone.
        xdotool(desktop.display, "mousemove", *map(str, inside(upper, 300, 200)))
        shown = poll_until(lambda: outlined(s := grab_screen(desktop.display), upper) and s,
                           "the upper window's outline", watch=capture)
        assert shown.getpixel(ring(lower)[0]) != ACCENT
        capture.key("Escape")
        assert capture.wait_exit() == 0
    finally:
        capture.stop()


@pytest.mark.parametrize("window,scale", [("LOWER", 1), ("UPPER", 2), ("OFF", 1), ("OFF", 2)])
def test_a_click_copies_the_window(desktop, lumicrop, tmp_path, window, scale):
    before = grab_screen(desktop.display)
    rect = desktop.rects[window]
    # Cut to the monitor: a window past the screen's edge gives what is on the screen of it.
    x, y, w, h = rect
    expected = crop(before, x, y, min(x + w, SCREEN[0]) - x, h)
    at = inside(rect, 300, 150) if window == "UPPER" else inside(rect)
    assert_png_shows(click_and_copy(Capture(lumicrop, tmp_path, scale=scale), at, tmp_path), expected)


# Two monitors side by side, the right one at 200 %, and a window across the edge between them.
MONITORS = (("*LEFT", "1920/508x1080/286+0+0", "screen"), ("RIGHT", "1920/508x1080/286+1920+0", "none"))
SPANNING = {"SPAN": (1701, 301, 600, 401, "ff00ff")}


@pytest.fixture(scope="module")
def two_monitors(tmp_path_factory):
    d = Desktop("none", tmp_path_factory.mktemp("xvfb"), SPANNING, size=(3840, 1080), monitors=MONITORS)
    yield d
    d.stop()


@pytest.mark.parametrize("at,expected", [((1800, 500), (1701, 301, 219, 401)), ((2100, 500), (1920, 301, 381, 401))],
                         ids=["left at 100 %", "right at 200 %"])
def test_a_window_across_monitors_is_cut_to_the_one_clicked(two_monitors, tmp_path, at, expected):
    before = grab_screen(two_monitors.display)
    capture = Capture(Lumicrop(executable(), two_monitors.display, tmp_path), tmp_path,
                      screen_scales="LEFT=1;RIGHT=2", screens=2)
    assert_png_shows(click_and_copy(capture, at, tmp_path), crop(before, *expected))


# A window that draws its own frame and shadow (GTK's client-side decorations) over a plain one. The shadow
# lies inside its X window but is not part of the window the user sees: a click on the window selects the
# part within, and a click on the shadow selects the window below. The shadow's widths (left, right, top,
# bottom) differ from each other, so that no two can be mixed up.
SHADOWED = {"BELOW": (301, 201, 601, 401, "ff0000"), "CSD": (501, 301, 401, 301, "00ff00", (11, 13, 7, 17))}


@pytest.fixture(scope="module", params=["none", "openbox"])
def shadowed(request, tmp_path_factory):
    d = Desktop(request.param, tmp_path_factory.mktemp("xvfb"), SHADOWED)
    yield d
    d.stop()


@pytest.mark.parametrize("clicked,at", [("CSD", (700, 450)), ("BELOW", (495, 450))], ids=["window", "its shadow"])
def test_a_window_s_own_shadow_is_not_part_of_it(shadowed, tmp_path, clicked, at):
    before = grab_screen(shadowed.display)
    capture = Capture(Lumicrop(executable(), shadowed.display, tmp_path), tmp_path, scale=1)
    assert_png_shows(click_and_copy(capture, at, tmp_path), crop(before, *shadowed.rects[clicked]))
