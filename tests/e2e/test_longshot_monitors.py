"""The long capture on two monitors whose primary is not at the X screen's top-left corner: the X screen is
2880 x 1200, LEFT 960 x 1080 at (0, 0), RIGHT, the primary, 1920 x 1080 at (960, 120). The desktop's
top-left corner is left of and above the primary's, and the region lies on LEFT: each grab must move the
region by the desktop's corner for the frames to show what lies inside the frame.

The frozen image covers the whole X screen, so image coordinates are X screen pixels here. At a scale of 1,
where the overlay's pixels are the screen's on both monitors."""

import pytest
from capture_support import Capture, clipboard_png
from conftest import read_png, two_monitor_screen
from desktop import poll_until
from longshot_support import (DRAG, RunWindows, assert_long_image, scroll_and_finish, wait_first_frame,
                              window_geometry)
from longshot_support import picture, view  # noqa: F401 (the shared fixtures)
from test_capture_toolbar import ACTION_X, BAR_SIZE, xdotool

REGION_AT_1 = (300, 200, 601, 601)  # the drag's selection, in X screen pixels at a scale of 1


@pytest.fixture(scope="module")
def screen(tmp_path_factory):
    with two_monitor_screen(tmp_path_factory) as server:
        yield server


@pytest.fixture
def capture(lumicrop, tmp_path):
    started = Capture(lumicrop, tmp_path / "capture", scale=1, screens=2)
    yield started
    started.stop()


def test_frames_show_the_region_left_of_and_above_the_primary(screen, view, capture, picture, tmp_path):
    capture.wait_ready()
    capture.drag(*DRAG)
    # The region on LEFT, right under the drag: (300, 200) 601 x 601.
    bars = poll_until(lambda: [w for w in xdotool(capture.display, "search", "--onlyvisible", "--classname",
                                                         "lumicrop").stdout.split() if int(w) not in capture.overlays],
                            "the toolbar", watch=capture)
    x, y, w, h = window_geometry(capture.display, bars[0])
    assert (w, h) == BAR_SIZE
    done = xdotool(capture.display, "mousemove", str(x + ACTION_X["scroll"] + 16), str(y + h // 2), "click", "1")
    assert done.returncode == 0, done.stderr
    wait_first_frame(capture)
    region = REGION_AT_1
    assert "scroll capture start: sel=(300,200) 601x601 phys=(300,200) 601x601" in capture.log()
    scrolled = scroll_and_finish(capture, view, RunWindows(capture, scale=1, region=region))
    copied = read_png(clipboard_png(screen.display, tmp_path / "long.png")).convert("RGB")
    assert_long_image(copied, picture, region[3] + scrolled, region)
