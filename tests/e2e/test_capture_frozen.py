"""The capture's first frame, shown before its toolkit is loaded: the frozen desktop dimmed in a window of its
own, which the toolkit's overlay then takes the place of. A probe (tests/tools/handover_probe) reads a few
screen pixels every millisecond from the launch on and drags on the frozen screen through XTest; the
clipboard is read with xclip after the capture has ended."""

import os
import shutil
import subprocess
import time
from io import BytesIO

import pytest
from capture_support import (OVERLAY_CLASS, TIMEOUT, Capture, ClipboardText, HandoverProbe, assert_unseen_handover,
                             clipboard_png, crop_rect, lines_in_order, selection, visible_windows)
from conftest import assert_png_shows, crop
from desktop import need_program, poll_until
from PIL import Image

CENTRE, CORNER = (960, 540), (1910, 1070)
def launch(lumicrop, folder, probe, **env):
    """Starts a capture with the probe watching from the moment before the launch."""
    launched = time.monotonic_ns()  # CLOCK_MONOTONIC, as the probe's clock
    capture = Capture(lumicrop, folder, **env)
    probe.start(launched)
    return capture


@pytest.fixture
def captures():
    started = []
    yield started
    for capture in started:
        capture.stop()


def test_the_overlay_takes_the_frozen_screens_place_unseen(screen, lumicrop, tmp_path, captures):
    live = [screen.picture.getpixel(p) for p in (CENTRE, CORNER)]
    probe = HandoverProbe(screen.display, (CENTRE, CORNER))
    capture = launch(lumicrop, tmp_path / "capture", probe)
    captures.append(capture)
    summary, readings = probe.result()

    # The overlay is up by now and it is its pixels the readings after the frozen screen's end show.
    capture.wait_ready()
    assert_unseen_handover(live, summary, readings)
    capture.key("Escape")
    assert capture.wait_exit() == 0


@pytest.mark.parametrize("hold", [False, True], ids=["released-before-the-overlay", "released-over-the-overlay"])
def test_a_drag_begun_on_the_frozen_screen_makes_the_selection(screen, lumicrop, tmp_path, captures, hold):
    press, release = (400, 200), (1000, 600)
    probe = HandoverProbe(screen.display, (CENTRE,), "--press-ms", "20", f"{press[0]},{press[1]}",
                  f"{release[0]},{release[1]}", *(["--hold"] if hold else []))
    capture = launch(lumicrop, tmp_path / "capture", probe)
    captures.append(capture)
    summary, _ = probe.result()
    assert summary["press_on_frame"] == 1 and 0 <= summary["press_ms"] < summary["overlay_ms"], summary
    # Released on the frozen screen, or once the overlay was up: the frozen screen stays until the release.
    assert summary["release_on_frame"] == 1 and summary["gone_ms"] > summary["release_ms"], summary
    assert (summary["release_ms"] > summary["overlay_ms"]) == hold, summary

    # The drag is over by now: its toolbar shows beside the overlay.
    sel = selection(press, release)
    poll_until(lambda: any(m.startswith("drag end:") for m in capture.log()), "the end of the drag", watch=capture)
    poll_until(lambda: capture.focus() in capture.overlay_windows(),
               "the overlay to take the keyboard focus", watch=capture)
    capture.key("Return")
    assert capture.wait_exit() == 0, capture.stderr
    rect = crop_rect(sel, (1920, 1080))
    assert_png_shows(clipboard_png(screen.display, tmp_path / "clipboard.png"), crop(screen.picture, *rect))
    lines_in_order(capture.log(), [
        f"capture: press on the frozen screen at ({press[0]},{press[1]})",
        "drag end: sel=({},{}) {}x{}".format(*sel),
    ])


# Keys typed on the frozen screen (20 ms after the launch, or as soon as it is up), and a drag before them:
# what reaches the clipboard ("whole": the whole frozen desktop, "dragged": the drag's selection, None:
# nothing) and the keys the log names, in order.
KEY_CASES = {
    "escape": ("Escape", False, None, ["Esc"]),
    "return": ("Return", False, "whole", ["Return"]),
    "keypad-enter": ("KP_Enter", False, "whole", ["Num+Enter"]),
    "escape-then-return": ("Escape,Return", False, None, ["Esc"]),
    "undo-then-return": ("ctrl+z,Return", False, "whole", ["Ctrl+Z", "Return"]),
    "drag-then-return": ("Return", True, "dragged", ["Return"]),
}


@pytest.mark.parametrize("case", KEY_CASES.values(), ids=KEY_CASES.keys())
def test_keys_typed_on_the_frozen_screen_act_once_the_overlay_is_up(screen, lumicrop, tmp_path, captures, case):
    keys, drag, copied, logged = case
    press, release = (400, 200), (1000, 600)
    text = ClipboardText(screen.display, "on the clipboard before the capture")
    try:
        probe = HandoverProbe(screen.display, (CENTRE,), "--keys-ms", "20", keys,
                      *(["--press-ms", "20", f"{press[0]},{press[1]}", f"{release[0]},{release[1]}"] if drag else []))
        capture = launch(lumicrop, tmp_path / "capture", probe)
        captures.append(capture)
        summary, _ = probe.result()
        # Typed before the toolkit's overlay was even mapped, after the drag when there was one.
        assert summary["keys_on_frame"] == 1 and 0 <= summary["keys_ms"] < summary["overlay_ms"], summary
        assert not drag or summary["release_ms"] <= summary["keys_ms"], summary
        # No key of the test's after this: the early keys alone end the capture.
        assert capture.wait_exit() == 0, capture.stderr
        messages = capture.log()
        early = [m.removeprefix("capture: key on the frozen screen: ") for m in messages
                 if m.startswith("capture: key on the frozen screen: ")]
        assert early == logged, messages
        if copied is None:
            assert text.process.poll() is None and text.read() == text.text, "the clipboard changed"
            assert not any(m.startswith(("copy:", "copied", "clipboard", "saved")) for m in messages), messages
            return
        want = screen.picture if copied == "whole" else crop(screen.picture,
                                                             *crop_rect(selection(press, release), (1920, 1080)))
        assert_png_shows(clipboard_png(screen.display, tmp_path / "clipboard.png"), want)
        if drag:
            lines_in_order(messages, [f"capture: press on the frozen screen at ({press[0]},{press[1]})",
                                      "drag end: sel=({},{}) {}x{}".format(*selection(press, release)),
                                      "capture: key on the frozen screen: Return"])
    finally:
        text.stop()


def test_with_the_keyboard_held_by_another_client_the_capture_goes_on_without_early_keys(screen, lumicrop,
                                                                                           tmp_path, captures):
    # The probe holds the keyboard until the frozen screen has gone: its Esc reaches the probe, not the capture.
    probe = HandoverProbe(screen.display, (CENTRE,), "--grab-keyboard", "--keys-ms", "20", "Escape")
    capture = launch(lumicrop, tmp_path / "capture", probe)
    captures.append(capture)
    summary, _ = probe.result()
    assert summary["keys_on_frame"] == 1, summary
    capture.wait_ready()
    messages = capture.log()
    assert any(m.startswith("capture: early frame: the keyboard is grabbed by another client") for m in messages), \
        messages
    assert not any(m.startswith("capture: key on the frozen screen") for m in messages), messages
    assert capture.process.poll() is None, "the Esc sent while another client held the keyboard ended the capture"
    capture.key("Return")
    assert capture.wait_exit() == 0, capture.stderr
    assert_png_shows(clipboard_png(screen.display, tmp_path / "clipboard.png"), screen.picture)


def module_less_copy(tmp_path):
    """The executable alone in a folder: its GUI module cannot be loaded."""
    folder = tmp_path / "alone"
    folder.mkdir()
    built = os.environ["LUMICROP_EXE"]
    shutil.copy2(built, folder / "lumicrop")
    return str(folder / "lumicrop")


@pytest.mark.parametrize("case", ["no-gui-module", "no-toolkit-platform"])
def test_when_the_toolkit_cannot_take_over_no_frozen_screen_stays(screen, lumicrop, tmp_path, case):
    if case == "no-gui-module":
        lumicrop.exe = module_less_copy(tmp_path)
        env, line = {}, "mode --capture: "
    else:
        env, line = {"QT_QPA_PLATFORM": "no-such-platform"}, "capture: the toolkit cannot start: "
    probe = HandoverProbe(screen.display, (CENTRE, CORNER), "--after-ms", "200", "--timeout-ms", "20000")
    launched = time.monotonic_ns()
    process = lumicrop.start("--capture", **env)
    probe.start(launched)
    process.communicate(timeout=TIMEOUT)
    summary, readings = probe.result()

    assert process.returncode == 1
    # Shown, then gone: a module that is missing fails so fast that both may come in one batch of events.
    assert summary["frame_ms"] >= 0 and summary["gone_ms"] >= summary["frame_ms"], summary
    live = [screen.picture.getpixel(p) for p in (CENTRE, CORNER)]
    assert readings[-1][2] == live, "the desktop is not shown again after the failure"
    messages = lumicrop.log_messages()
    assert any(m.startswith(line) and len(m) > len(line) for m in messages), messages
    # Nothing of the capture is left on the screen.
    assert not visible_windows(screen.display, "--classname", OVERLAY_CLASS)
    grabbed = subprocess.run([need_program("import", "imagemagick"), "-window", "root", "png:-"],
                             env=dict(os.environ, DISPLAY=screen.display), capture_output=True, timeout=TIMEOUT)
    assert Image.open(BytesIO(grabbed.stdout)).convert("RGB").tobytes() == screen.picture.tobytes()


def test_without_the_early_frame_the_overlay_still_freezes_the_screen(screen, lumicrop, tmp_path, captures):
    # The benchmarks' comparison: the overlay grabs the screen itself.
    capture = Capture(lumicrop, tmp_path / "capture", LUMICROP_NO_EARLY_FRAME="1")
    captures.append(capture)
    capture.wait_ready()
    capture.drag((400, 200), (700, 400), (1000, 600))
    capture.key("Return")
    assert capture.wait_exit() == 0, capture.stderr
    sel = selection((400, 200), (1000, 600))
    assert_png_shows(clipboard_png(screen.display, tmp_path / "clipboard.png"),
                     crop(screen.picture, *crop_rect(sel, (1920, 1080))))
