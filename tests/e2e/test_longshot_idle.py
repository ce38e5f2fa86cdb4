"""A long capture that the user keeps scrolling for longer than the soft watchdog's idle limit (its first
check comes 90 s after the start, and quits a capture idle for over 80 s): every tick that joins rows is
activity, so the run goes on and "完成" still copies the whole long image. Real delays: about 2 minutes."""

import time

import pytest
from capture_support import clipboard_png
from conftest import read_png
from longshot_support import DRAG, REGION, STEP, RunWindows, assert_long_image, \
    wait_first_frame, wait_joined
from longshot_support import capture, picture, view  # noqa: F401 (the shared fixtures)
from test_capture_toolbar import Toolbar

IDLE_QUIT = "watchdog: idle over 80s, quit"
FIRST_CHECK_S = 90  # the soft watchdog's first check, after the capture's start


def test_scrolling_past_the_idle_limit_still_finishes_with_the_image(screen, view, capture, picture, tmp_path):
    started = time.monotonic()
    capture.wait_ready()
    capture.drag(*DRAG)
    Toolbar(capture).action("scroll")  # the last key or click: the activity clock starts here
    wait_first_frame(capture)
    run = RunWindows(capture)
    scrolled = 0
    # A step every 3 s until well past the first check, at which a run without activity would have ended.
    while time.monotonic() - started < FIRST_CHECK_S + 10:
        view.wheel(1)
        scrolled += STEP
        wait_joined(capture, scrolled)
        time.sleep(3)
    assert IDLE_QUIT not in capture.log()
    run.click("done")
    assert capture.wait_exit() == 0, capture.stderr
    height = REGION[3] + scrolled
    done = f"scroll capture done: {REGION[2]}x{height} (+{scrolled} rows) in "
    assert any(m.startswith(done) for m in capture.log()), capture.log()
    assert IDLE_QUIT not in capture.log()
    copied = read_png(clipboard_png(screen.display, tmp_path / "long.png")).convert("RGB")
    assert_long_image(copied, picture, height)
