"""A long capture that the user leaves for longer than the soft watchdog's idle limit (80 s, first checked
90 s after the start), after scrolling a little: the idle limit finishes the run with what was gathered, as
"完成" would (copied, toast), instead of dropping it. The long image is read with xclip after the process
has gone. Real delays: about 100 s, in a suite of its own."""

from capture_support import clipboard_png
from conftest import read_png
from longshot_support import DRAG, REGION, STEP, assert_long_image, wait_first_frame, wait_joined
from longshot_support import capture, picture, view  # noqa: F401 (the shared fixtures)
from test_capture_toolbar import Toolbar

FINISHED_ON_IDLE = "watchdog: idle over 80s, finishing the long capture"


def test_a_pause_past_the_idle_limit_copies_what_was_gathered(screen, view, capture, picture, tmp_path):
    capture.wait_ready()
    capture.drag(*DRAG)
    Toolbar(capture).action("scroll")
    wait_first_frame(capture)
    scrolled = 0
    for steps in [2, 3]:
        view.wheel(steps)
        scrolled += steps * STEP
        wait_joined(capture, scrolled)
    # Then nothing: the user reads. The capture ends by itself, with status 0, once the idle limit passes.
    assert capture.wait_exit(timeout=150) == 0, capture.stderr
    height = REGION[3] + scrolled
    log = capture.log()
    done = [i for i, m in enumerate(log) if m.startswith("scroll capture done: ")]
    assert len(done) == 1 and log[done[0]].startswith(f"scroll capture done: {REGION[2]}x{height} (+{scrolled} rows)"), log
    assert FINISHED_ON_IDLE in log[:done[0]], log
    assert "watchdog: idle over 80s, quit" not in capture.log()
    copied = read_png(clipboard_png(screen.display, tmp_path / "long.png")).convert("RGB")
    assert_long_image(copied, picture, height)
