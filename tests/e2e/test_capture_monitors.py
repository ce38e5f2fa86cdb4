"""Captures on desktops of several monitors, at one scale and at mixed ones: what the user drags over on any
monitor is what lands on the clipboard, pixel for pixel, and the toolbar stays on the selection's monitor.

Each desktop is an Xvfb screen showing the position picture (every pixel names its own X position), cut into
RandR monitors; the toolkit's scales come from QT_SCALE_FACTOR or, per monitor by name, from
QT_SCREEN_SCALE_FACTORS. Pointer positions are X pixels. On a monitor at scale s the overlay works in its
own logical pixels: a drag from P to Q selects the logical pixels under P and Q and all between, which are
the physical pixels from P to Q's logical pixel's far edge.
"""

import math
import os
import subprocess
import time
from dataclasses import dataclass
from io import BytesIO

import pytest
from capture_support import Capture, clipboard_png, lines_in_order, xdotool
from conftest import crop, position_picture, read_png
from desktop import XServer, poll_until
from PIL import Image
from longshot_support import (RunWindows, ScrollView, assert_long_image, scroll_and_finish, tall_picture,
                              wait_first_frame)
from test_capture_toolbar import Toolbar


@dataclass
class Monitor:
    name: str
    x: int
    y: int
    w: int
    h: int
    scale: float
    primary: bool = False

    def contains(self, x, y, w=1, h=1):
        return self.x <= x and x + w <= self.x + self.w and self.y <= y and y + h <= self.y + self.h


@dataclass
class Desktop:
    name: str
    size: tuple
    monitors: list
    scales: str = None  # QT_SCREEN_SCALE_FACTORS; else every monitor's scale through QT_SCALE_FACTOR


DESKTOPS = [
    Desktop("two at 200 %", (3840, 1080),
            [Monitor("LEFT", 0, 0, 1920, 1080, 2, True), Monitor("RIGHT", 1920, 0, 1920, 1080, 2)]),
    Desktop("100 % and 200 % by name", (3840, 1080),
            [Monitor("LEFT", 0, 0, 1920, 1080, 1, True), Monitor("RIGHT", 1920, 0, 1920, 1080, 2)],
            scales="LEFT=1;RIGHT=2"),
    Desktop("150 % and 100 %", (3840, 1080),
            [Monitor("LEFT", 0, 0, 1920, 1080, 1.5, True), Monitor("RIGHT", 1920, 0, 1920, 1080, 1)],
            scales="LEFT=1.5;RIGHT=1"),
    Desktop("uneven, with a dead zone", (2880, 1200),
            [Monitor("LEFT", 0, 0, 960, 1080, 1), Monitor("RIGHT", 960, 120, 1920, 1080, 1, True)]),
    Desktop("200 % left of and above the primary", (3840, 2160),
            [Monitor("UPPER", 0, 0, 1920, 1080, 2), Monitor("LOWER", 1920, 1080, 1920, 1080, 1, True)],
            scales="UPPER=2;LOWER=1"),
]


def drag_points(monitor):
    """A drag well inside `monitor`, at even offsets from its corner, and the image rectangle it selects."""
    s = monitor.scale
    press = (monitor.x + 200, monitor.y + 160)
    last = (monitor.x + 200 + 2 * 301, monitor.y + 160 + 2 * 201)
    # The logical pixel under each point; the selection takes whole logical pixels.
    lx1, ly1 = (math.floor((p - o) / s + 0.5) for p, o in zip(press, (monitor.x, monitor.y)))
    lx2, ly2 = (math.floor((p - o) / s + 0.5) for p, o in zip(last, (monitor.x, monitor.y)))
    rect = (monitor.x + int(lx1 * s), monitor.y + int(ly1 * s), int((lx2 - lx1 + 1) * s), int((ly2 - ly1 + 1) * s))
    return press, last, rect


@pytest.fixture(scope="module", params=DESKTOPS, ids=[d.name for d in DESKTOPS])
def desktop(request, tmp_path_factory):
    layout = request.param
    with XServer(*layout.size, tmp_path_factory.mktemp("xvfb")) as server:
        # The first monitor takes the screen's output, the others none (Xvfb has one output).
        server.set_monitors(*[(("*" if m.primary else "") + m.name, f"{m.w}/254x{m.h}/286+{m.x}+{m.y}",
                               "screen" if i == 0 else "none") for i, m in enumerate(layout.monitors)])
        server.show(position_picture(*layout.size))
        yield layout, server


@pytest.fixture
def screen(desktop):
    return desktop[1]


def start(desktop, lumicrop, tmp_path):
    layout, _ = desktop
    scale = 1 if layout.scales else layout.monitors[0].scale
    capture = Capture(lumicrop, tmp_path / "capture", scale=scale, screen_scales=layout.scales,
                      screens=len(layout.monitors))
    capture.wait_ready()
    return capture


def root_picture(display):
    grabbed = subprocess.run(["import", "-window", "root", "png:-"], env=dict(os.environ, DISPLAY=display),
                             capture_output=True, timeout=60, check=True)
    return Image.open(BytesIO(grabbed.stdout)).convert("RGB")


def window_rect(display, window):
    fields = dict(line.split("=") for line in xdotool(display, "getwindowgeometry", "--shell", str(window)).stdout.split())
    return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


@pytest.mark.parametrize("which", [0, 1], ids=["first monitor", "second monitor"])
def test_drag_copies_the_pixels_under_it(desktop, lumicrop, tmp_path, which):
    layout, server = desktop
    monitor = layout.monitors[which]
    capture = start(desktop, lumicrop, tmp_path)
    try:
        log = capture.log()
        for m in layout.monitors:  # the table names each screen with its two rectangles
            assert any(line.startswith(f"capture: screen {m.name} ") and f"phys=({m.x},{m.y}) {m.w}x{m.h} " in line
                       for line in log), log
        # Every overlay window lies on its monitor at that monitor's density: its X geometry is the monitor's.
        assert sorted(window_rect(capture.display, w) for w in capture.overlays) == \
            sorted((m.x, m.y, m.w, m.h) for m in layout.monitors)
        press, last, rect = drag_points(monitor)
        capture.drag(press, ((press[0] + last[0]) // 2, (press[1] + last[1]) // 2), last)
        bar = Toolbar(capture, scale=monitor.scale)
        # The toolbar lies wholly on the selection's monitor.
        assert monitor.contains(bar.x, bar.y, bar.width, bar.height), (bar.x, bar.y, monitor)
        # The overlay shows the frozen pixels one to one: inside the region's border and handles, the
        # screen is the picture itself, undimmed, at the monitor's own density.
        inset = math.ceil(4 * monitor.scale)
        inside = (rect[0] + inset, rect[1] + inset, rect[2] - 2 * inset, rect[3] - 2 * inset)
        expected_inside = crop(server.picture, *inside).tobytes()
        poll_until(lambda: crop(root_picture(server.display), *inside).tobytes() == expected_inside,
                   "the region to show the frozen pixels one to one", timeout=10, watch=capture)
        capture.key("Return")
        assert capture.wait_exit() == 0, capture.stderr
    finally:
        capture.stop()
    copied = read_png(clipboard_png(server.display, tmp_path / "copied.png")).convert("RGB")
    expected = crop(server.picture, *rect)
    assert copied.size == expected.size
    assert copied.tobytes() == expected.tobytes(), "the copy is not the pixels under the drag"


@pytest.mark.parametrize("desktop", [DESKTOPS[1]], ids=[DESKTOPS[1].name], indirect=True)
def test_rectangle_on_the_200_percent_monitor_lands_on_its_pixels(desktop, lumicrop, tmp_path):
    layout, server = desktop
    monitor = layout.monitors[1]  # RIGHT, 200 %
    capture = start(desktop, lumicrop, tmp_path)
    try:
        press, last, rect = drag_points(monitor)
        capture.drag(press, last)
        bar = Toolbar(capture, scale=2)
        bar.tool("rect")
        # A rectangle from selection point (50, 40) to (150, 120): physical (100, 80) to (300, 240) in the crop.
        corner = (press[0] + 100, press[1] + 80)
        capture.drag(corner, (corner[0] + 100, corner[1] + 80), (press[0] + 300, press[1] + 240))
        capture.key("Return")
        assert capture.wait_exit() == 0, capture.stderr
        lines_in_order(capture.log(), [f"copy: sel=(100,80) 302x202 dpr=2.00 win=960x540 crop=({rect[0]},{rect[1]}) "
                                       f"{rect[2]}x{rect[3]} shapes=1"])
    finally:
        capture.stop()
    copied = read_png(clipboard_png(server.display, tmp_path / "copied.png")).convert("RGB")
    source = crop(server.picture, *rect)
    assert copied.size == source.size
    red = (255, 59, 48)

    def near(pixel, colour):
        return all(abs(a - b) <= 40 for a, b in zip(pixel, colour))

    # The stroke (2 logical pixels: 4 physical) on each edge, the inside and outside untouched.
    for point in [(100, 160), (300, 160), (200, 80), (200, 240), (99, 120), (301, 200)]:
        assert near(copied.getpixel(point), red), (point, copied.getpixel(point))
    for point in [(110, 160), (290, 160), (200, 90), (200, 230), (90, 160), (310, 160), (200, 70), (200, 250)]:
        assert copied.getpixel(point) == source.getpixel(point), point


@pytest.mark.parametrize("desktop", [DESKTOPS[1]], ids=[DESKTOPS[1].name], indirect=True)
def test_long_capture_on_the_200_percent_monitor(desktop, lumicrop, tmp_path):
    layout, server = desktop
    monitor = layout.monitors[1]  # RIGHT, 200 %, right of the primary monitor
    view_rect = (monitor.x + 100, 60, 1000, 960)
    press, last = (monitor.x + 300, 200), (monitor.x + 900, 800)
    region = (monitor.x + 300, 200, 602, 602)  # the selection (150, 100) 301 x 301 of RIGHT's window
    picture = tall_picture()
    view = ScrollView(server.display, picture, tmp_path, view=view_rect, region=region)
    capture = start(desktop, lumicrop, tmp_path)
    try:
        capture.drag(press, (press[0] + 300, press[1] + 300), last)
        Toolbar(capture, scale=2).action("scroll")
        wait_first_frame(capture)
        assert f"scroll capture start: sel=(150,100) 301x301 phys=({region[0]},{region[1]}) 602x602" in capture.log()
        run = RunWindows(capture, scale=2, region=region)
        # The frame 2 to 6 pixels outside the region, the panel beside it: both on RIGHT, neither inside.
        bx, by, bw, bh = run.border
        assert (bx, by, bw, bh) == (region[0] - 6, region[1] - 6, region[2] + 12, region[3] + 12)
        px, py, pw, ph = run.panel
        assert monitor.contains(px, py, pw, ph) and px >= region[0] + region[2], run.panel
        scrolled = scroll_and_finish(capture, view, run)
    finally:
        capture.stop()
        view.stop()
    copied = read_png(clipboard_png(server.display, tmp_path / "long.png")).convert("RGB")
    assert_long_image(copied, picture, region[3] + scrolled, region, view_rect)


@pytest.mark.parametrize("desktop", [DESKTOPS[3]], ids=[DESKTOPS[3].name], indirect=True)
def test_toolbar_of_a_selection_low_on_the_short_monitor_stays_on_it(desktop, lumicrop, tmp_path):
    layout, _ = desktop
    monitor = layout.monitors[0]  # LEFT, 1080 high beside a desktop 1200 high
    capture = start(desktop, lumicrop, tmp_path)
    try:
        capture.drag((100, 900), (400, 1000), (700, 1070))
        bar = Toolbar(capture, scale=1)
        # No room under it on LEFT: over it, not into the dead zone below LEFT.
        assert (bar.x, bar.y) == (700 - bar.width + 1, 900 - bar.height - 8)
        assert monitor.contains(bar.x, bar.y, bar.width, bar.height)
        capture.key("Escape")
        assert capture.wait_exit() == 0, capture.stderr
    finally:
        capture.stop()


@pytest.mark.parametrize("desktop", [DESKTOPS[0]], ids=[DESKTOPS[0].name], indirect=True)
def test_a_monitor_unplugged_during_the_capture_changes_nothing_copied(desktop, lumicrop, tmp_path):
    layout, server = desktop
    left, right = layout.monitors
    capture = start(desktop, lumicrop, tmp_path)
    xrandr = ["xrandr", "--display", server.display]
    try:
        subprocess.run([*xrandr, "--delmonitor", right.name], check=True, capture_output=True, timeout=30)
        poll_until(lambda: right.name not in subprocess.run([*xrandr, "--listmonitors"], capture_output=True,
                                                             text=True, timeout=30).stdout, "RIGHT to go",
                   watch=capture)
        time.sleep(1)  # the toolkit hears of it
        press, last, rect = drag_points(left)
        capture.drag(press, ((press[0] + last[0]) // 2, (press[1] + last[1]) // 2), last)
        Toolbar(capture, scale=2)
        capture.key("Return")
        assert capture.wait_exit() == 0, capture.stderr
    finally:
        capture.stop()
        server.set_monitors((right.name, f"{right.w}/254x{right.h}/286+{right.x}+{right.y}", "none"))
    copied = read_png(clipboard_png(server.display, tmp_path / "copied.png")).convert("RGB")
    assert copied.tobytes() == crop(server.picture, *rect).tobytes()


@pytest.mark.parametrize("desktop", [DESKTOPS[0], DESKTOPS[1]], ids=["same scale", "mixed scales"], indirect=True)
def test_drag_across_the_seam(desktop, lumicrop, tmp_path):
    """From LEFT into RIGHT: at one scale the region spans both monitors; across scales it stops at LEFT's
    edge."""
    layout, server = desktop
    left, right = layout.monitors
    s = left.scale
    capture = start(desktop, lumicrop, tmp_path)
    try:
        press, last = (left.x + left.w - 400, 300), (right.x + 400, 700)
        capture.drag(press, (right.x + 10, 500), last)
        Toolbar(capture, scale=s)
        capture.key("Return")
        assert capture.wait_exit() == 0, capture.stderr
    finally:
        capture.stop()
    x, y = press
    bottom = y + int((math.floor((last[1] - y) / s + 0.5) + 1) * s)
    right_edge = last[0] + int(s) if left.scale == right.scale else left.x + left.w
    expected = crop(server.picture, x, y, right_edge - x, bottom - y)
    copied = read_png(clipboard_png(server.display, tmp_path / "copied.png")).convert("RGB")
    assert copied.size == expected.size
    assert copied.tobytes() == expected.tobytes()
