"""The capture's watchdogs with the real executable and their real delays (1.5 and 5 minutes).

A capture left alone is ended by the soft watchdog at its first check, 90 s after the start; mouse moves
are not activity. With the save dialog open the soft watchdog keeps postponing, and the hard watchdog ends
the process 300 s after the last key press, with status 1.
"""

import time

import pytest
from desktop import poll_until
from test_capture_lock import FROZEN, Captures, display  # noqa: F401 (display is a fixture)

IDLE_QUIT = "watchdog: idle over 80s, quit"
HARD_EXIT = "capture hard-watchdog: force exit (not finished in 300s)"
SAVE_DIALOG_TITLE = "保存截图"


@pytest.fixture
def captures(display, tmp_path):  # noqa: F811
    captures = Captures(display, tmp_path)
    try:
        yield captures
    finally:
        captures.stop()


def test_left_alone_the_soft_watchdog_quits(captures):
    started = time.monotonic()
    capture = captures.start(captures.copy("a"), "--capture")
    captures.wait_focus(capture)
    for x in range(100, 700, 100):  # hovering is not activity
        captures.xdotool("mousemove", str(x), "300")
        time.sleep(10)
    status = capture.wait(180)
    elapsed = time.monotonic() - started
    print(f"soft watchdog: ended after {elapsed:.1f} s")
    assert status == 0
    assert captures.log() == ["capture lock acquired", *FROZEN, IDLE_QUIT]
    # The first check, 90 s after the start, quits; the next one would come 15 s later.
    assert 90 <= elapsed < 105


def test_with_the_save_dialog_open_the_hard_watchdog_ends_it(captures):
    started = time.monotonic()
    capture = captures.start(captures.copy("a"), "--capture")
    captures.wait_focus(capture)
    time.sleep(20)
    # The Ctrl press reaches the overlay and is the last activity; the shortcut and the dialog are none.
    last_activity = time.monotonic()
    captures.xdotool("key", "ctrl+s")
    poll_until(lambda: captures.xdotool("search", "--onlyvisible", "--name", SAVE_DIALOG_TITLE), "the save dialog",
               every=0.2)
    status = capture.wait(420)
    ended = time.monotonic()
    print(f"hard watchdog: ended {ended - started:.1f} s after the start, {ended - last_activity:.1f} s after "
          "the last key press")
    assert status == 1
    assert captures.log() == ["capture lock acquired", *FROZEN, HARD_EXIT]
    assert 300 <= ended - last_activity < 310
