"""Copies whose clipboard hand-over fails, with the real executable on a 200 % desktop. A preloaded shim
makes every process start fail, so the clipboard owner that would outlive the capture never starts: the
copy (Return) and the long capture's "完成" then say so in a toast and the log and keep the image in the
save folder under the file-name pattern, its path in both; the process ends normally. Under a file-size
limit the hand-over (its PNG) and the save both fail: the capture says so and stays usable instead of
being killed by the limit's signal. Screenshots of the toasts are kept in the build's screenshots folder."""

import os
import re
import time
from pathlib import Path

import pytest
from capture_support import Capture, grab_screen, lines_in_order
from conftest import crop, read_png
from desktop import need_program, poll_until
from longshot_support import DRAG as LONG_DRAG
from longshot_support import REGION, STEP, RunWindows, assert_long_image, wait_first_frame, wait_joined
from longshot_support import picture, view  # noqa: F401 (the shared fixtures)
from test_capture_toolbar import DRAG, RECT, Toolbar

SAVED = re.compile(r"copy failed: the clipboard hand-over failed; saved to (.+)")
NOT_SAVED = re.compile(r"copy failed: the clipboard hand-over failed; saving to (.+) failed too \((.+)\)")
PATTERN = "截图_%Y%m%d_%H%M%S"


def screenshots_folder(tmp_path):
    folder = Path(os.environ.get("LUMICROP_SCREENSHOTS", tmp_path))
    folder.mkdir(parents=True, exist_ok=True)
    return folder


@pytest.fixture
def save_dir(lumicrop, tmp_path):
    folder = tmp_path / "saved shots"
    lumicrop.write_config(f'{{"save_dir": "{folder}", "filename": "{PATTERN}"}}')
    return folder


def failing_capture(lumicrop, tmp_path):
    shim = os.environ.get("LUMICROP_SPAWN_FAILS")
    if not shim or not os.path.exists(shim):
        pytest.fail("LUMICROP_SPAWN_FAILS is not set to the spawn_fails shim: run through ctest")
    return Capture(lumicrop, tmp_path / "capture", LD_PRELOAD=shim)


def kept_file(capture, save_dir):
    """The file the log says the image went to: in the save folder, named by the pattern."""
    log = capture.log()
    assert any(m.startswith("clipboard flush error: cannot start the clipboard owner: ") for m in log), log
    saved = [m for m in log if SAVED.fullmatch(m)]
    assert len(saved) == 1, log
    path = Path(SAVED.fullmatch(saved[0]).group(1))
    assert path.parent == save_dir and re.fullmatch(r"截图_\d{8}_\d{6}\.png", path.name), path
    return path


def keep_toast_screenshot(capture, tmp_path, name):
    """Once the failure is logged and the overlay gone, a screenshot of what the user sees: the toast."""
    poll_until(lambda: any(SAVED.fullmatch(m) for m in capture.log()), "the failure in the log", watch=capture)
    poll_until(lambda: not capture.shown(capture.overlay), "the overlay to hide", watch=capture)
    time.sleep(0.3)
    grab_screen(capture.display).save(screenshots_folder(tmp_path) / name)


def test_a_copy_that_cannot_reach_the_clipboard_is_kept_in_the_save_folder(screen, lumicrop, save_dir, tmp_path):
    capture = failing_capture(lumicrop, tmp_path)
    try:
        capture.wait_ready()
        capture.drag(*DRAG)
        capture.key("Return")
        keep_toast_screenshot(capture, tmp_path, "copy-failed-toast.png")
        assert capture.wait_exit() == 0, capture.stderr
        path = kept_file(capture, save_dir)
        assert not any(m.startswith("copied ") for m in capture.log())
        assert read_png(path).tobytes() == crop(screen.picture, *RECT).tobytes()
    finally:
        capture.stop()


def long_run_to_done(capture, view):
    """A long capture of LONG_DRAG's region, scrolled four steps and then "完成"; its windows."""
    capture.wait_ready()
    capture.drag(*LONG_DRAG)
    Toolbar(capture).action("scroll")
    wait_first_frame(capture)
    run = RunWindows(capture)
    view.wheel(4)
    wait_joined(capture, 4 * STEP)
    run.click("done")
    return run


def test_a_long_image_that_cannot_reach_the_clipboard_is_kept_in_the_save_folder(screen, view, picture, lumicrop,
                                                                                  save_dir, tmp_path):
    capture = failing_capture(lumicrop, tmp_path)
    try:
        long_run_to_done(capture, view)
        keep_toast_screenshot(capture, tmp_path, "long-copy-failed-toast.png")
        assert capture.wait_exit() == 0, capture.stderr
        path = kept_file(capture, save_dir)
        assert_long_image(read_png(path).convert("RGB"), picture, REGION[3] + 4 * STEP)
    finally:
        capture.stop()


def test_under_a_file_size_limit_the_long_capture_reports_and_stays_usable(screen, view, lumicrop, save_dir,
                                                                           tmp_path):
    # 16 KiB: the log fits, the long image's PNG does not.
    limit = ("prlimit", "--fsize=16384", "--")
    need_program("prlimit", "util-linux")
    capture = Capture(lumicrop, tmp_path / "capture", prefix=limit)
    try:
        run = long_run_to_done(capture, view)
        poll_until(lambda: any(NOT_SAVED.fullmatch(m) for m in capture.log()), "the failure in the log", watch=capture)
        # The run goes on with its image: "取消" brings the overlay back, Esc then ends the capture.
        run.click("cancel")
        poll_until(lambda: capture.shown(capture.overlay), "the overlay back", watch=capture)
        capture.key("Escape")
        assert capture.wait_exit() == 0, capture.stderr
        lines_in_order(capture.log(), [re.compile(r"clipboard flush error: cannot encode the image: .+"), NOT_SAVED,
                                       f"scroll capture cancelled (+{4 * STEP} rows)"])
        assert not save_dir.exists() or not any(save_dir.iterdir())
    finally:
        capture.stop()
