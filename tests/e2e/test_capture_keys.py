"""The selection's keys with the real executable: `lumicrop --capture` on Xvfb (1920 x 1080, the position
picture), at 100 % and at 200 % (QT_SCALE_FACTOR), driven with xdotool. Arrow keys nudge the selection by one
physical pixel and Shift+arrows move its right and bottom edges, so the copy read back with xclip after the
process has gone is exactly the nudged rectangle of the frozen screen; the redo keys bring back an undone
mark. Screenshots of the nudged selection with its size label are kept in the build's screenshots folder."""

import math

import pytest
from capture_support import Capture, clipboard_png, grab_screen, keep_screenshot
from conftest import assert_png_shows, crop, read_png
from desktop import poll_until
from test_capture_toolbar import COLORS, DRAG, RECT, Toolbar, assert_unmarked_elsewhere, at, image_point, rgb

# Three pixels left, one up, one column and two rows more.
NUDGES = ["Left", "Left", "Left", "Up", "shift+Right", "shift+Down", "shift+Down"]


@pytest.fixture
def start(lumicrop, tmp_path):
    started = []

    def run(scale):
        capture = Capture(lumicrop, tmp_path / f"capture{len(started)}", scale=scale)
        started.append(capture)
        capture.wait_ready()
        return capture

    yield run
    for capture in started:
        capture.stop()


def dragged_rect(scale):
    """The image rectangle of the drag DRAG at `scale`: whole logical pixels from the press to the last move."""
    (x1, y1), (x2, y2) = ((math.floor(v / scale + 0.5) for v in point) for point in (DRAG[0], DRAG[-1]))
    return int(x1 * scale), int(y1 * scale), int((x2 - x1 + 1) * scale), int((y2 - y1 + 1) * scale)


@pytest.mark.parametrize("scale", [1, 2], ids=["100 %", "200 %"])
def test_arrow_keys_nudge_what_is_copied(screen, start, tmp_path, scale):
    capture = start(scale)
    capture.drag(*DRAG)
    Toolbar(capture, scale=scale)  # the drag has ended
    x, y, w, h = dragged_rect(scale)
    capture.key(*NUDGES)
    nudged = (x - 3, y - 1, w + 1, h + 2)
    # The overlay shows the nudged rectangle undimmed, one to one, inside its border and handles: at 200 %
    # its edges lie between logical pixels.
    inset = math.ceil(4 * scale)
    inside = (nudged[0] + inset, nudged[1] + inset, nudged[2] - 2 * inset, nudged[3] - 2 * inset)
    expected_inside = crop(screen.picture, *inside).tobytes()
    poll_until(lambda: crop(grab_screen(screen.display), *inside).tobytes() == expected_inside,
               "the nudged selection to show the frozen pixels", watch=capture)
    keep_screenshot(screen.display, f"capture-nudged-{scale * 100}.png")
    capture.key("Return")
    assert capture.wait_exit() == 0, capture.stderr
    assert_png_shows(clipboard_png(screen.display, tmp_path / "clipboard.png"), crop(screen.picture, *nudged))


@pytest.mark.parametrize("keys, marked", [
    (["ctrl+z"], False),
    (["ctrl+z", "ctrl+y"], True),
    (["ctrl+z", "ctrl+shift+z"], True),
    (["ctrl+shift+z"], True),  # nothing to redo: the mark stays, never undone by Ctrl+Z's shortcut
], ids=["undo", "ctrl+y", "ctrl+shift+z", "redo-with-nothing-undone"])
def test_redo_keys_bring_back_the_undone_mark(screen, start, tmp_path, keys, marked):
    capture = start(2)
    capture.drag(*DRAG)
    bar = Toolbar(capture)
    bar.tool("rect")
    capture.drag(at((20, 20)), at((80, 60)))
    capture.key(*keys)
    capture.key("Return")
    assert capture.wait_exit() == 0, capture.stderr
    copied = clipboard_png(screen.display, tmp_path / "clipboard.png")
    if not marked:
        assert_png_shows(copied, crop(screen.picture, *RECT))
        return
    image = read_png(copied)
    assert image.getpixel(image_point((50, 20))) == rgb(COLORS[0])
    assert_unmarked_elsewhere(image, crop(screen.picture, *RECT), [(17, 17, 84, 64)])
