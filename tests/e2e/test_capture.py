"""A whole screenshot with the real executable: `lumicrop --capture` on a 200 % desktop (Xvfb at 1920 x 1080,
QT_SCALE_FACTOR=2), driven with xdotool; the clipboard is read with xclip after the capture process has
ended, so what is checked is what the hand-over left behind, with and without a clipboard manager, and
for an image large enough to need an incremental transfer."""

import json
import random
import re
from io import BytesIO

import pytest
from capture_support import (FLUSHED, Capture, ClipboardManager, ClipboardText, clipboard_png, crop_rect,
                             lines_in_order, selection, selection_owner)
from conftest import Lumicrop, assert_png_shows, crop, executable
from desktop import XServer, poll_until
from PIL import Image

CAPTURE_LINE = "capture: phys=1920x1080 logical=(0,0) 960x540 scale=(2.0000,2.0000)"
SCREEN_LINE = "capture: screen screen logical=(0,0) 960x540 phys=(0,0) 1920x1080 scale=2.0000"
DRAG = ((400, 200), (700, 400), (1000, 600))  # press, moves: the selection (200,100) 301x201


@pytest.fixture
def start_capture(lumicrop, tmp_path):
    """Starts captures on the module's screen; any still running at the end of the test is ended."""
    started = []

    def start():
        capture = Capture(lumicrop, tmp_path / f"capture{len(started)}")
        started.append(capture)
        return capture

    yield start
    for capture in started:
        capture.stop()


def copy_lines(sel, rect, win="960x540"):
    """The log lines of a copy of `rect` (x, y, w, h) with the selection `sel` (None: none)."""
    left, top, width, height = sel if sel and sel[2] >= 4 and sel[3] >= 4 else (0, 0, 0, 0)
    x, y, w, h = rect
    return [f"copy: sel=({left},{top}) {width}x{height} dpr=2.00 win={win} crop=({x},{y}) {w}x{h} shapes=0",
            FLUSHED, f"copied {w}x{h}"]


def drag_line(sel):
    return "drag end: sel=({},{}) {}x{}".format(*sel)


# --- Copy -------------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("drag, key", [
    (DRAG, "Return"),
    # Odd X pixels are half logical pixels: rounded to the nearest, halves up, to (201,101) and (501,301).
    (((401, 201), (700, 400), (1001, 601)), "Return"),
    # Backwards: Qt normalizes the rectangle to its inner edges, (202,102) 299x199.
    (((1001, 601), (700, 400), (401, 201)), "Return"),
    # To the last pixel: 1919 rounds to the logical 960, one past the overlay; the crop stops at the edge.
    (((1800, 1000), (1900, 1050), (1919, 1079)), "Return"),
    # Only the last move counts, not the farthest one.
    (((400, 200), (1600, 900), (1000, 600)), "Return"),
    # Too narrow (3 logical pixels): no selection, so the whole screen.
    (((400, 200), (404, 600)), "Return"),
    # No drag at all: the whole screen, with either Enter key.
    ((), "Return"),
    ((), "KP_Enter"),
], ids=["down-right", "odd-pixels", "up-left", "to-the-edge", "last-move", "too-narrow", "no-drag", "keypad-enter"])
def test_enter_copies_the_selection(screen, start_capture, tmp_path, drag, key):
    assert selection_owner(screen.display, "CLIPBOARD_MANAGER") == 0, "a clipboard manager runs on the test screen"
    capture = start_capture()
    assert capture.wait_ready()[-2:] == [CAPTURE_LINE, SCREEN_LINE]
    sel = None
    if drag:
        capture.drag(*drag)
        sel = selection(drag[0], drag[-1])
    rect = crop_rect(sel, (1920, 1080))
    capture.key(key)

    assert capture.wait_exit() == 0, capture.stderr
    assert_png_shows(clipboard_png(screen.display, tmp_path / "clipboard.png"), crop(screen.picture, *rect))
    expected = [CAPTURE_LINE, *([drag_line(sel)] if sel else []), *copy_lines(sel, rect)]
    lines_in_order(capture.log(), expected)


def test_copy_with_a_clipboard_manager(screen, start_capture, tmp_path):
    """xfce4-clipman watches the clipboard: the image still reads back after the capture has gone, and the
    manager got the same image into its history."""
    with ClipboardManager(screen.display, tmp_path / "manager") as manager:
        capture = start_capture()
        capture.wait_ready()
        capture.drag(*DRAG)
        capture.key("Return")
        assert capture.wait_exit() == 0, capture.stderr
        rect = crop_rect(selection(DRAG[0], DRAG[-1]), (1920, 1080))
        expected = crop(screen.picture, *rect)
        assert_png_shows(clipboard_png(screen.display, tmp_path / "clipboard.png"), expected)
        kept = manager.history_image()
        assert kept.size == expected.size and kept.convert("RGB").tobytes() == expected.tobytes()
        lines_in_order(capture.log(), [CAPTURE_LINE, *copy_lines(selection(DRAG[0], DRAG[-1]), rect)])


@pytest.fixture(scope="module")
def screen_4k(tmp_path_factory):
    """A 3840 x 2160 X server showing noise: its PNG is megabytes, far above one X request."""
    with XServer(3840, 2160, tmp_path_factory.mktemp("xvfb4k")) as server:
        noise = random.Random(4242).randbytes(3840 * 2160 * 3)
        server.show(Image.frombytes("RGB", (3840, 2160), noise))
        yield server


def test_copy_of_nearly_all_of_a_4k_screen(screen_4k, tmp_path):
    """Nearly the whole 4K screen at 200 %: the clipboard image goes over in chunks (INCR)."""
    lumicrop = Lumicrop(executable(), screen_4k.display, tmp_path)
    capture = Capture(lumicrop, tmp_path / "capture")
    try:
        log = capture.wait_ready()
        assert log[-2] == "capture: phys=3840x2160 logical=(0,0) 1920x1080 scale=(2.0000,2.0000)"
        press, last = (3, 3), (3837, 2157)  # logical (2,2) to (1919,1079)
        capture.drag(press, (2000, 1000), last)
        capture.key("Return")
        assert capture.wait_exit() == 0, capture.stderr
    finally:
        capture.stop()
    sel = selection(press, last, screen=(3840, 2160))
    rect = crop_rect(sel, (3840, 2160))
    assert rect == (4, 4, 3836, 2156)
    png = clipboard_png(screen_4k.display, tmp_path / "clipboard.png")
    assert png.stat().st_size > 16 * 262144, f"only {png.stat().st_size} bytes: small enough for one request"
    assert_png_shows(png, crop(screen_4k.picture, *rect))
    lines_in_order(capture.log(), [drag_line(sel), *copy_lines(sel, rect, win="1920x1080")])


# --- Save -------------------------------------------------------------------------------------------------------

def save_through_dialog(capture, path):
    capture.key("ctrl+s")
    capture.wait_for_save_dialog()
    capture.key("ctrl+a")  # the proposed name is selected already; this makes sure
    capture.type(str(path))
    capture.key("Return")


@pytest.mark.parametrize("name", ["shot.png", "shot.jpg"])
def test_ctrl_s_saves_the_selection(screen, start_capture, tmp_path, name):
    out = tmp_path / "out" / name
    out.parent.mkdir()
    capture = start_capture()
    capture.wait_ready()
    capture.drag(*DRAG)
    save_through_dialog(capture, out)
    assert capture.wait_exit() == 0, capture.stderr

    rect = crop_rect(selection(DRAG[0], DRAG[-1]), (1920, 1080))
    expected = crop(screen.picture, *rect)
    assert [p.name for p in out.parent.iterdir()] == [name]
    if name.endswith(".png"):
        assert_png_shows(out, expected)
    else:
        data = out.read_bytes()
        assert data[:3] == b"\xff\xd8\xff" and data[-2:] == b"\xff\xd9", "not a whole JPEG file"
        image = Image.open(BytesIO(data))
        assert image.format == "JPEG" and image.mode == "RGB" and image.size == expected.size
        # Lossy: compare the average error, and that the region is the right one (not shifted).
        error = sum(abs(a - b) for a, b in zip(image.tobytes(), expected.tobytes())) / len(expected.tobytes())
        assert error < 4, f"average error {error:.1f} per channel"
        shifted = crop(screen.picture, rect[0] + 4, rect[1] + 4, rect[2], rect[3])
        assert sum(abs(a - b) for a, b in zip(image.tobytes(), shifted.tobytes())) / len(expected.tobytes()) > 2 * error
    log = capture.log()
    lines_in_order(log, [CAPTURE_LINE, drag_line(selection(DRAG[0], DRAG[-1])), f"saved {out} -> True"])
    assert not any(m.startswith(("copy:", "copied")) for m in log), log


def test_a_name_pattern_that_leaves_the_save_folder_is_not_followed(screen, lumicrop, start_capture, tmp_path):
    """A hand-edited pattern with "../" in it: the proposed name, taken as it is, stays in the save folder and
    is made by the default pattern."""
    shots = lumicrop.home / "shots"
    shots.mkdir()
    lumicrop.write_config(json.dumps({"save_dir": str(shots), "filename": "../../outside_%H%M%S"}))
    before = set(tmp_path.rglob("*.png"))
    capture = start_capture()
    capture.wait_ready()
    capture.drag(*DRAG)
    capture.key("ctrl+s")
    capture.wait_for_save_dialog()
    capture.key("Return")
    assert capture.wait_exit() == 0, capture.stderr

    saved = sorted(set(tmp_path.rglob("*.png")) - before)
    assert len(saved) == 1 and saved[0].parent == shots, saved
    assert re.fullmatch(r"\d{8}_\d{6}\.png", saved[0].name), saved[0].name


def test_cancelled_save_dialog_returns_to_the_overlay(screen, lumicrop, start_capture, tmp_path):
    capture = start_capture()
    capture.wait_ready()
    capture.drag(*DRAG)
    capture.key("ctrl+s")
    dialog = capture.wait_for_save_dialog()
    capture.key("Escape")
    poll_until(lambda: capture.shown(capture.overlay) and not capture.shown(dialog), "the overlay to come back",
               watch=capture)
    capture.key("Return")  # copies: the overlay is back, takes keys, and kept its selection
    assert capture.wait_exit() == 0, capture.stderr

    sel = selection(DRAG[0], DRAG[-1])
    rect = crop_rect(sel, (1920, 1080))
    assert_png_shows(clipboard_png(screen.display, tmp_path / "clipboard.png"), crop(screen.picture, *rect))
    log = capture.log()
    lines_in_order(log, [drag_line(sel), *copy_lines(sel, rect)])
    assert not any(m.startswith("saved ") for m in log), log
    assert not [p for p in lumicrop.home.rglob("*") if p.is_file()], "the cancelled dialog wrote a file"


# --- Cancel -----------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("dragged", [False, True], ids=["no-selection", "with-selection"])
def test_escape_leaves_the_clipboard_alone(screen, start_capture, dragged):
    text = ClipboardText(screen.display, "on the clipboard before the capture")
    try:
        capture = start_capture()
        capture.wait_ready()
        if dragged:
            capture.drag(*DRAG)
        capture.key("Escape")
        assert capture.wait_exit() == 0, capture.stderr
        assert text.process.poll() is None, "xclip lost the clipboard"
        assert text.read() == text.text
        log = capture.log()
        assert not any(m.startswith(("copy:", "copied", "clipboard", "saved")) for m in log), log
    finally:
        text.stop()
