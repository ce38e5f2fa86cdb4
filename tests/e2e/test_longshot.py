"""The long capture with the real executable: `lumicrop --capture` on a 200 % desktop (Xvfb at 1920 x 1080,
QT_SCALE_FACTOR=2) over a tall picture in a scrolling view. The toolbar's long-capture button starts the
run; xdotool turns the wheel between ticks; "完成" copies the long image, which is read with xclip after the
process has gone and must hold exactly the picture's rows from the first frame to the last. "取消", Esc and
a "完成" with nothing scrolled bring the overlay back. A screenshot of the frame and panel during a run is
kept in the build's screenshots folder."""

import os
from pathlib import Path

import pytest
from capture_support import SCALE, ClipboardText, clipboard_png, grab_screen, lines_in_order
from conftest import read_png
from desktop import poll_until
from longshot_support import (BORDER_COLOR, DRAG, REGION, SEL, STEP, VIEW, RunWindows, assert_long_image,
                              picture_rows, wait_first_frame, wait_joined)
from longshot_support import capture, picture, view  # noqa: F401 (the shared fixtures)
from test_capture_toolbar import Toolbar

START_LINE = (f"scroll capture start: sel=({SEL[0]},{SEL[1]}) {SEL[2]}x{SEL[3]} "
              f"phys=({REGION[0]},{REGION[1]}) {REGION[2]}x{REGION[3]}")


def at(rel):
    """The X pointer position of a point in selection coordinates."""
    return (SCALE * (SEL[0] + rel[0]), SCALE * (SEL[1] + rel[1]))


def start_run(capture):
    capture.wait_ready()
    capture.drag(*DRAG)
    Toolbar(capture).action("scroll")
    wait_first_frame(capture)
    return RunWindows(capture)


def screenshots_folder(tmp_path):
    folder = Path(os.environ.get("LUMICROP_SCREENSHOTS", tmp_path))
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def test_wheel_steps_join_exactly_and_done_copies_the_long_image(screen, view, capture, picture, tmp_path):
    run = start_run(capture)
    # What the user sees: the live view, the frame just outside the region, the panel beside it.
    shown = grab_screen(screen.display)
    shown.save(screenshots_folder(tmp_path) / "longshot-run.png")
    x, y, w, h = REGION
    assert shown.crop((x, y, x + w, y + h)).tobytes() == picture_rows(picture, 0, h).tobytes(), \
        "the region does not show the live view (something of the capture lies over it)"
    for point in [(x - 3, y + h // 2), (x + w + 2, y + h // 2), (x + w // 2, y - 3), (x + w // 2, y + h + 2)]:
        assert shown.getpixel(point) == BORDER_COLOR, f"no frame at {point}: {shown.getpixel(point)}"

    scrolled = 0
    for steps in [1, 1, 1, 3, 5, 2, 1, 4]:  # single steps, and several at once
        view.wheel(steps)
        scrolled += steps * STEP
        wait_joined(capture, scrolled)
    # The preview shows the whole long image so far.
    grab_screen(screen.display).save(screenshots_folder(tmp_path) / "longshot-run-scrolled.png")
    run.click("done")

    assert capture.wait_exit() == 0, capture.stderr
    height = h + scrolled
    lines_in_order(capture.log(), [START_LINE, f"scroll frame: +{STEP} rows (total {h + STEP})"])
    done = [m for m in capture.log() if m.startswith("scroll capture done: ")]
    assert len(done) == 1 and done[0].startswith(f"scroll capture done: {w}x{height} (+{scrolled} rows) in "), done
    copied = read_png(clipboard_png(screen.display, tmp_path / "long.png")).convert("RGB")
    assert_long_image(copied, picture, height)


def test_done_right_after_quick_scrolls_keeps_the_last_rows(screen, view, capture, picture, tmp_path):
    run = start_run(capture)
    x, y, w, h = REGION
    # Quick wheel steps and "完成" at once: the last rows scrolled come in no tick, only in the frame that
    # "完成" takes before it finishes.
    scrolled = 0
    for steps in [1, 4]:
        view.wheel(steps)
        scrolled += steps * STEP
    run.click("done")

    assert capture.wait_exit() == 0, capture.stderr
    height = h + scrolled
    done = [m for m in capture.log() if m.startswith("scroll capture done: ")]
    assert len(done) == 1 and done[0].startswith(f"scroll capture done: {w}x{height} (+{scrolled} rows) in "), done
    copied = read_png(clipboard_png(screen.display, tmp_path / "long.png")).convert("RGB")
    assert_long_image(copied, picture, height)


def test_cancel_and_esc_bring_the_overlay_back_with_selection_and_shapes(screen, view, capture, tmp_path):
    capture.wait_ready()
    capture.drag(*DRAG)
    bar = Toolbar(capture)
    bar.tool("rect")
    capture.drag(at((20, 20)), at((50, 40)), at((80, 60)))
    bar.tool("rect")  # drawing off again

    for way in ["cancel", "Escape"]:
        bar.action("scroll")
        wait_first_frame(capture)
        run = RunWindows(capture)
        assert not capture.shown(capture.overlay)
        view.wheel(2)
        wait_joined(capture, 2 * STEP * (1 if way == "cancel" else 2))
        if way == "cancel":
            run.click("cancel")
        else:
            capture.key("Escape")
        poll_until(lambda: capture.shown(capture.overlay), "the overlay back", watch=capture)
        poll_until(lambda: capture.focus() == capture.overlay, "the overlay to take the keyboard focus", watch=capture)
        poll_until(lambda: capture.log()[-1] == f"scroll capture cancelled (+{2 * STEP} rows)", "the cancel",
                   watch=capture)
        poll_until(lambda: bar.window in bar.visible(), "the toolbar back", watch=capture)

    capture.key("Return")  # copies the selection with its rectangle, from the frozen screen
    assert capture.wait_exit() == 0, capture.stderr
    lines_in_order(capture.log(), [
        START_LINE, f"scroll capture cancelled (+{2 * STEP} rows)", START_LINE,
        f"scroll capture cancelled (+{2 * STEP} rows)",
        f"copy: sel=({SEL[0]},{SEL[1]}) {SEL[2]}x{SEL[3]} dpr=2.00 win=960x540 crop=({REGION[0]},{REGION[1]}) "
        f"{REGION[2]}x{REGION[3]} shapes=1"])
    copied = read_png(clipboard_png(screen.display, tmp_path / "copy.png")).convert("RGB")
    assert copied.size == REGION[2:]
    assert copied.getpixel((SCALE * 50, SCALE * 20)) == (0xFF, 0x3B, 0x30), "the rectangle is not in the copy"


def test_done_without_a_scroll_keeps_the_clipboard(screen, view, capture):
    clipboard = ClipboardText(screen.display, "before the long capture")
    try:
        run = start_run(capture)
        run.click("done")
        poll_until(lambda: "scroll capture: nothing new" in capture.log(), "the nothing-new line", watch=capture)
        poll_until(lambda: capture.shown(capture.overlay), "the overlay back", watch=capture)
        assert clipboard.read() == "before the long capture"
        capture.key("Escape")
        assert capture.wait_exit() == 0, capture.stderr
        assert clipboard.read() == "before the long capture"
        assert not any(m.startswith(("copy:", "scroll capture done")) for m in capture.log())
    finally:
        clipboard.stop()


def test_with_no_room_anywhere_the_panel_stays_out_of_the_image(screen, view, capture, picture, tmp_path):
    """The whole screen selected: the panel can only stand over the region, at its left edge. The columns
    under it are left out of every frame, so that the long image starts right of the panel and holds the
    view's rows exactly, with no button at any seam."""
    capture.wait_ready()
    capture.drag((0, 0), (960, 540), (1919, 1079))
    Toolbar(capture).action("scroll")
    wait_first_frame(capture)
    run = RunWindows(capture, region=(0, 0, 1920, 1080))
    assert run.panel[0] == 0, run.panel
    panel_right = run.panel[0] + run.panel[2]
    grab_screen(screen.display).save(screenshots_folder(tmp_path) / "longshot-run-no-room.png")

    scrolled = 0
    for steps in [2, 3, 1]:
        view.wheel(steps)
        scrolled += steps * STEP
        wait_joined(capture, scrolled)
    run.click("done")
    assert capture.wait_exit() == 0, capture.stderr

    assert (f"scroll capture: no room for the panel beside the region; the {panel_right} columns under it are "
            "left out") in capture.log()
    copied = read_png(clipboard_png(screen.display, tmp_path / "long.png")).convert("RGB")
    assert copied.size == (1920 - panel_right, 1080 + scrolled)
    # The view's columns right of the panel, from the header's foot down: the picture's rows, exactly.
    vx, vy, vw, vh = VIEW
    shown = copied.crop((0, vy, vx + vw - panel_right, vy + vh + scrolled))
    assert shown.tobytes() == picture.crop((panel_right - vx, 0, vw, vh + scrolled)).tobytes()
