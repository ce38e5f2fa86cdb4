"""A slow typist: `lumicrop --capture` on a 200 % desktop, a text typed into the in-place editor one key every
4 s for 100 s, well past the soft watchdog's idle limit (80 s, first checked 90 s after the start). Each key
is activity, so the capture stays open; Return then copies the selection with the whole text, read with
xclip after the process has gone. Real delays: about 2 minutes, in a suite of its own."""

import time

from capture_support import Capture, clipboard_png, lines_in_order
from conftest import crop, read_png
from test_capture_toolbar import COLORS, DRAG, RECT, Toolbar, at, click_at, count_ink, rgb

TYPING_S = 100
KEY_EVERY_S = 4
IDLE_QUIT = "watchdog: idle over 80s, quit"


def test_a_key_every_four_seconds_keeps_the_capture_and_the_text(screen, lumicrop, tmp_path):
    capture = Capture(lumicrop, tmp_path / "capture")
    try:
        capture.wait_ready()
        capture.drag(*DRAG)
        Toolbar(capture).tool("text")  # the last click before the typing
        click_at(capture, at((30, 150)))
        typed = ""
        started = time.monotonic()
        while time.monotonic() - started < TYPING_S:
            letter = "abcdefghijklmnopqrstuvwxyz"[len(typed) % 26]
            capture.key(letter)
            typed += letter
            time.sleep(KEY_EVERY_S)
        assert IDLE_QUIT not in capture.log()
        capture.key("Return")  # commits the text, then copies

        assert capture.wait_exit() == 0, capture.stderr
        log = capture.log()
        assert IDLE_QUIT not in log
        lines_in_order(log, [f"text committed: '{typed}'", f"copied {RECT[2]}x{RECT[3]}"])
        copied = read_png(clipboard_png(screen.display, tmp_path / "clipboard.png")).convert("RGB")
        frozen = crop(screen.picture, *RECT).convert("RGB")
        # The text, in the first colour, from its anchor (33,155).
        ink = count_ink(copied, frozen, (2 * 33, 2 * 155, min(copied.width, 2 * 300), 2 * 185), rgb(COLORS[0]))
        assert ink > 300, f"only {ink} pixels of the text in the copy"
    finally:
        capture.stop()
