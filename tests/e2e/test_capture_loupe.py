"""The loupe beside the pointer, with the real executable on the position picture (Xvfb at 1920 x 1080) at
100 % and at 200 % (QT_SCALE_FACTOR=2): it shows the pixel under the pointer enlarged, and C copies that
pixel's colour as text, which xclip still reads once the capture process has gone."""

import math
import subprocess

import pytest
from capture_support import FLUSHED, Capture, grab_screen, keep_screenshot, lines_in_order, read_clipboard, x_env, xdotool
from desktop import need_program, poll_until

# Of the loupe: the gap from the pointer, the frozen pixels across, logical pixels per frozen pixel, its border
# and the height of its panel (src/capture/magnifier.h).
GAP, PIXELS, CELL, BORDER, INFO = 20, 15, 8, 1, 42


def colour_text(rgb):
    return "#{:02X}{:02X}{:02X}".format(*rgb)


def point_at(capture, position):
    """Moves the pointer to `position` (physical X pixels), by way of a neighbour so that the overlay sees
    a move even where the pointer already was."""
    x, y = position
    done = xdotool(capture.display, "mousemove", str(x - 3), str(y - 3), "sleep", "0.05", "mousemove", str(x), str(y))
    assert done.returncode == 0, done.stderr


def middle_cell(position, scale, screen=(1920, 1080)):
    """The screen pixels (left, top, right, bottom) of the loupe's middle cell for a pointer at `position`:
    the loupe goes below and right of the pointer, or on the other side where it would leave the screen."""
    side = PIXELS * CELL + 2 * BORDER
    size = (side, side + INFO)

    def place(at, extent, room):
        start = at + GAP
        return start if start + extent <= room else at - GAP - extent

    corner = [place(math.floor(v / scale + 0.5), extent, room // scale) for v, extent, room in zip(position, size, screen)]
    left, top = ((c + BORDER) * scale + PIXELS // 2 * CELL * scale for c in corner)
    return left, top, left + CELL * scale, top + CELL * scale


def wait_for_loupe(capture, position, expected, scale):
    """Waits until the loupe's middle cell is a block of `expected` at the screen's density (its inside, clear
    of the crosshair's frame); returns the screenshot."""
    left, top, right, bottom = middle_cell(position, scale)

    def shown():
        screenshot = grab_screen(capture.display)
        inside = {screenshot.getpixel((x, y)) for x in range(left + 2 * scale, right - 2 * scale)
                  for y in range(top + 2 * scale, bottom - 2 * scale)}
        return inside == {expected} and screenshot

    return poll_until(shown, f"the loupe showing the pixel at {position}", watch=capture)


# (scale, pointer position): at 200 % an odd physical position is the second physical pixel of its logical
# one, which only the pointer's fraction tells apart.
CASES = [
    pytest.param(1, (731, 402), id="100%"),
    pytest.param(2, (1001, 603), id="200%-odd-pixel"),
]


@pytest.mark.parametrize("scale, position", CASES)
def test_c_copies_the_colour_under_the_loupe(screen, lumicrop, tmp_path, scale, position):
    capture = Capture(lumicrop, tmp_path / "capture", scale=scale)
    try:
        capture.wait_ready()
        point_at(capture, position)
        expected = screen.picture.getpixel(position)
        # The loupe shows that very pixel, sharp: its middle cell is a block of it at the screen's density.
        wait_for_loupe(capture, position, expected, scale)
        keep_screenshot(capture.display, f"loupe-{scale * 100}.png")
        capture.key("c")
        assert capture.wait_exit() == 0, capture.stderr
    finally:
        capture.stop()

    text = colour_text(expected)
    lines_in_order(capture.log(), [f"copy color: {text} at {position[0]}, {position[1]}", FLUSHED,
                                   f"copied text {text}"])
    # The capture has gone; its text has not: as a paste takes it, and in each text form.
    pasted = subprocess.run([need_program("xclip", "xclip"), "-selection", "clipboard", "-o"],
                            env=x_env(capture.display), capture_output=True, timeout=60)
    assert (pasted.returncode, pasted.stdout) == (0, text.encode()), pasted
    for target in ("UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"):
        assert read_clipboard(capture.display, target)[:2] == (0, text.encode()), target
    status, targets, _ = read_clipboard(capture.display, "TARGETS")
    assert status == 0 and "image/png" not in targets.decode().split(), targets


def test_loupe_turns_at_the_corner(screen, lumicrop, tmp_path):
    """Near the bottom-right corner the loupe goes above and to the left of the pointer, still on the screen,
    and Esc ends the capture with nothing copied."""
    capture = Capture(lumicrop, tmp_path / "capture", scale=2)
    try:
        capture.wait_ready()
        position = (1900, 1060)
        point_at(capture, position)
        expected = screen.picture.getpixel(position)
        wait_for_loupe(capture, position, expected, 2)
        keep_screenshot(capture.display, "loupe-200-corner.png")
        capture.key("Escape")
        assert capture.wait_exit() == 0, capture.stderr
    finally:
        capture.stop()
    assert not any(m.startswith(("copy", "copied")) for m in capture.log())
