"""The Windows capture (lumicrop.exe --capture and its GUI module) under Wine on a private X server.

Wine shows the X screen as the Windows desktop at 100 %, so overlay, screen and image pixels coincide. The
Windows clipboard reaches X's CLIPBOARD only while a process of the prefix runs: a keeper process holds the
prefix open, so a copy can be read back after the capture process has ended.
"""

import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest
from PIL import Image
from capture_support import (TIMEOUT, HandoverProbe, assert_unseen_handover, lines_in_order, read_clipboard,
                             visible_windows, xdotool)
from conftest import crop, read_png
from desktop import poll_until
from wine_support import wine, windows_path  # noqa: F401 (the fixture)

OVERLAY_NAME = "^Grablet$"  # the overlay's window title: the application's name
SAVE_DIALOG_NAME = "^保存截图$"


@pytest.fixture(scope="module")
def keeper(wine):
    """A Wine process that stays until the module ends: the prefix's clipboard bridge lives as long as it."""
    process = subprocess.Popen(["wine", "cmd"], env=wine.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    yield process
    process.stdin.close()
    process.wait(timeout=60)


@pytest.fixture(autouse=True)
def fresh_log(wine):
    wine.log_path.unlink(missing_ok=True)


class WineCapture:
    def __init__(self, wine, display):
        self.wine = wine
        self.display = display
        self.process = wine.start("--capture")
        self.overlay = None
        self.status = None

    def ended(self):
        """For poll_until: why waiting is in vain, once the capture has ended before the test waited for
        its end."""
        if self.status is not None or self.process.poll() is None:
            return None
        return f"the capture ended with status {self.process.returncode}; log {self.wine.log_messages()}"

    def state(self):
        targets = read_clipboard(self.display, "TARGETS")[1].decode(errors="replace").split()
        return f"log {self.wine.log_messages()}; clipboard targets {targets}"

    def wait_ready(self):
        poll_until(lambda: any(m.startswith("capture: phys=") for m in self.wine.log_messages()), "the capture line",
                   watch=self)
        windows = poll_until(lambda: visible_windows(self.display, "--name", OVERLAY_NAME), "the overlay", watch=self)
        self.overlay = windows[-1]
        self.point_at(self.overlay)

    def point_at(self, window):
        """With no window manager the X focus follows the pointer: keys go to the window under it."""
        self.xdotool("mousemove", "--window", str(window), "200", "150")

    def xdotool(self, *args):
        done = xdotool(self.display, *args)
        assert done.returncode == 0, done.stderr

    def drag(self, press, release):
        self.xdotool("mousemove", *map(str, press), "mousedown", "1", "mousemove",
                     *map(str, ((press[0] + release[0]) // 2, (press[1] + release[1]) // 2)),
                     "mousemove", *map(str, release), "mouseup", "1")
        poll_until(lambda: any(m.startswith("drag end:") for m in self.wine.log_messages()), "the drag's end",
                   watch=self)

    def wait_exit(self, timeout=TIMEOUT):
        try:
            self.status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            pytest.fail(f"the capture did not end within {timeout} s; log {self.wine.log_messages()}")
        return self.status

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def start_capture(screen, wine):
    captures = []

    def start():
        capture = WineCapture(wine, screen.display)
        captures.append(capture)
        return capture

    yield start
    for capture in captures:
        capture.stop()


def painted(screen, path):
    """The screen once the overlay has painted it (dimmed in the bottom corner, below any text), else None."""
    picture = root_picture(screen.display, path)
    corner = (5, picture.height - 5)
    return picture if picture.getpixel(corner) != screen.picture.getpixel(corner) else None


def clipboard_image(capture, path):
    """The clipboard's image after the capture's end, as the bridge offers the system's own bitmap (CF_DIB)."""
    def offered():
        status, data, _ = read_clipboard(capture.display, "image/bmp")
        return data if status == 0 else None

    path.write_bytes(poll_until(offered, "image/bmp on the clipboard", timeout=10, watch=capture))
    return Image.open(path).convert("RGB")


def root_picture(display, path):
    subprocess.run(["import", "-window", "root", str(path)], env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
                   check=True, timeout=TIMEOUT)
    return read_png(path)


def test_overlay_shows_the_hint_and_the_selection_then_esc_quits(screen, wine, start_capture):
    capture = start_capture()
    capture.wait_ready()
    keep = Path(os.environ["LUMICROP_SCREENSHOTS"])  # kept in the build tree for a person to look at
    keep.mkdir(parents=True, exist_ok=True)

    # The hint on top, until a drag begins: light glyph pixels on its dark box, many of them. It is made
    # after the first frame, which a busy machine may still be painting when the corner is dimmed.
    def hinted():
        picture = painted(screen, keep / "windows-overlay-hint.png")
        glyphs = picture and sum(1 for p in picture.crop((560, 24, 1360, 56)).getdata() if min(p) > 200)
        return picture if glyphs and glyphs > 300 else None

    picture = poll_until(hinted, "the overlay's paint with its hint", watch=capture)
    assert picture.getpixel((600, 400)) != screen.picture.getpixel((600, 400)), "not dimmed"

    capture.drag((300, 200), (900, 600))

    def selection_painted():
        picture = root_picture(screen.display, keep / "windows-overlay-selection.png")
        return picture if picture.getpixel((600, 400)) == screen.picture.getpixel((600, 400)) else None

    # Undimmed inside the selection (the repaint follows the release, later on a busy machine), dimmed
    # outside, the accent border on its edge, the size label above.
    picture = poll_until(selection_painted, "the selection's paint", watch=capture)
    outside = picture.getpixel((100, 900))
    assert all(o < s for o, s in zip(outside, screen.picture.getpixel((100, 900)))), "not dimmed"
    assert picture.getpixel((300, 400)) == (42, 169, 255)
    label = picture.crop((302, 178, 360, 196))
    assert sum(1 for p in label.getdata() if min(p) > 200) > 30, "no size label"

    capture.xdotool("key", "Escape")
    assert capture.wait_exit() == 0
    assert wine.log_messages()[-1] == "drag end: sel=(300,200) 601x401"


def test_drag_and_return_copy_the_exact_pixels(screen, wine, keeper, start_capture, tmp_path):
    capture = start_capture()
    capture.wait_ready()
    capture.drag((300, 200), (900, 600))
    capture.xdotool("key", "Return")
    assert capture.wait_exit() == 0
    pasted = clipboard_image(capture, tmp_path / "pasted.bmp")
    assert pasted.tobytes() == crop(screen.picture, 300, 200, 601, 401).tobytes()
    lines_in_order(wine.log_messages(), [
        "capture lock acquired",
        "capture: phys=1920x1080 logical=(0,0) 1920x1080 scale=(1.0000,1.0000)",
        "drag end: sel=(300,200) 601x401",
        "copy: sel=(300,200) 601x401 dpr=1.00 win=1920x1080 crop=(300,200) 601x401 shapes=0",
        "clipboard flush: hr=0 ok (attempt 1)",
        "copied 601x401",
    ])


def test_c_copies_the_colour_under_the_loupe(screen, wine, keeper, start_capture):
    capture = start_capture()
    capture.wait_ready()
    capture.xdotool("mousemove", "728", "399", "sleep", "0.05", "mousemove", "731", "402", "sleep", "0.2", "key", "c")
    assert capture.wait_exit() == 0
    text = "#{:02X}{:02X}{:02X}".format(*screen.picture.getpixel((731, 402)))
    # The system's own text (CF_UNICODETEXT, flushed) as the bridge offers it, after the capture's end.
    poll_until(lambda: read_clipboard(screen.display, "UTF8_STRING")[:2] == (0, text.encode()),
               f"{text} on the clipboard", timeout=10, watch=capture)
    lines_in_order(wine.log_messages(), [f"copy color: {text} at 731, 402", "clipboard flush: hr=0 ok (attempt 1)",
                                         f"copied text {text}"])


def test_the_overlay_takes_the_frozen_screens_place_unseen(screen, wine, start_capture):
    # The frozen popup, then Qt's overlay over it, while the pointer moves over them: at the centre and a
    # corner only the live desktop, then the same dimmed pixels.
    points = ((960, 540), (1910, 1070))
    probe = HandoverProbe(screen.display, points, "--any-frame", "--after-ms", "1500")
    launched = time.monotonic_ns()
    capture = start_capture()
    probe.start(launched)
    capture.wait_ready()
    capture.xdotool("mousemove", "700", "400", "sleep", "0.1", "mousemove", "731", "402")
    summary, readings = probe.result()
    assert_unseen_handover([screen.picture.getpixel(p) for p in points], summary, readings)
    capture.xdotool("key", "Escape")
    assert capture.wait_exit() == 0


@pytest.mark.parametrize("key", ["Escape", "Return"])
def test_a_key_typed_on_the_frozen_screen_acts_once_the_overlay_is_up(screen, wine, keeper, start_capture, tmp_path,
                                                                       key):
    # Wine leaves a popup over the whole screen to the window manager: the frozen screen is the first
    # full-screen window mapped, override-redirect or not.
    probe = HandoverProbe(screen.display, ((960, 540),), "--any-frame", "--keys-ms", "20", key)
    launched = time.monotonic_ns()
    capture = start_capture()
    probe.start(launched)
    summary, _ = probe.result()
    assert summary["keys_on_frame"] == 1 and 0 <= summary["keys_ms"] < summary["overlay_ms"], summary
    assert capture.wait_exit() == 0
    messages = wine.log_messages()
    if key == "Escape":
        assert not any(m.startswith(("copy:", "copied")) for m in messages), messages
    else:
        assert clipboard_image(capture, tmp_path / "pasted.bmp").tobytes() == screen.picture.tobytes()
        assert "copied 1920x1080" in messages, messages


def test_ctrl_s_saves_the_typed_name(screen, wine, start_capture, tmp_path):
    capture = start_capture()
    capture.wait_ready()
    capture.drag((100, 100), (400, 300))
    capture.xdotool("key", "ctrl+s")
    dialog = poll_until(lambda: visible_windows(screen.display, "--name", SAVE_DIALOG_NAME), "the save dialog",
                        watch=capture)
    capture.point_at(max(dialog))  # the dialog's frame, not the small window Wine keeps beside it
    target = tmp_path / "saved.png"
    # The name field holds the proposed name: replace it.
    capture.xdotool("key", "Home", "shift+End", "Delete")
    capture.xdotool("type", "--delay", "20", windows_path(target))
    capture.xdotool("key", "Return")
    assert capture.wait_exit() == 0
    assert read_png(target).tobytes() == crop(screen.picture, 100, 100, 301, 201).tobytes()
    assert wine.log_messages()[-1] == f"saved {windows_path(target).replace(chr(92), '/')} -> True"


def test_a_second_capture_ends_the_first(screen, wine, start_capture):
    first = start_capture()
    first.wait_ready()
    second = start_capture()
    # The first is a process of the same file name without a shell window: ended at the first collision.
    first.wait_exit()
    second.wait_ready()
    lines_in_order(wine.log_messages(), [
        "capture lock acquired",
        "capture mutex held; killed 1 stale process(es), retrying",
        "capture lock acquired (after cleanup)",
    ])
    second.xdotool("key", "Escape")
    assert second.wait_exit() == 0


def x_rect(display, window):
    """The X window's rectangle on the screen (left, top, width, height)."""
    info = subprocess.run(["xwininfo", "-id", str(window)], env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
                          capture_output=True, text=True, check=True, timeout=TIMEOUT).stdout
    value = lambda name: int(re.search(rf"{name}: +(-?\d+)", info).group(1))
    return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")


def test_a_click_selects_a_wine_window(screen, wine, keeper, start_capture, tmp_path):
    # Wine's minesweeper (still, unlike a caret), with the frame Wine draws itself, as Windows does: with no
    # window manager to draw one, Wine's X window would show only the client area of the Windows window.
    # Then the X window is the Windows window, frame and all.
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\AppDefaults\winemine.exe\X11 Driver", "/v", "Decorated",
                    "/t", "REG_SZ", "/d", "N", "/f"], env=wine.env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)
    game = subprocess.Popen(["wine", "winemine"], env=wine.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = poll_until(lambda: visible_windows(screen.display, "--name", "^WineMine$"), "the game's window")[-1]
        rect = poll_until(lambda: r if (r := x_rect(screen.display, window))[2] > 50 else None, "the game's size")
        before = root_picture(screen.display, tmp_path / "before.png")
        capture = start_capture()
        capture.wait_ready()
        x, y, w, h = rect
        centre = (x + w // 2, y + h // 2)
        # Outlined on its edges, in the selection's colour, once the pointer is over it.
        capture.xdotool("mousemove", *map(str, centre))
        keep = Path(os.environ["LUMICROP_SCREENSHOTS"]) / "windows-window-outline.png"
        edges = [(x, centre[1]), (x + w - 1, centre[1]), (centre[0], y), (centre[0], y + h - 1)]
        poll_until(lambda: all(root_picture(screen.display, keep).getpixel(p) == (42, 169, 255) for p in edges),
                   "the game's outline", watch=capture)
        capture.xdotool("click", "1")
        selected = poll_until(lambda: next((m for m in wine.log_messages() if m.startswith("window selected:")), None),
                              "the window selected", watch=capture)
        assert selected.startswith(f"window selected: image=({x},{y}) {w}x{h} "), (selected, rect)
        capture.xdotool("key", "Return")
        assert capture.wait_exit() == 0
        pasted = clipboard_image(capture, tmp_path / "pasted.bmp")
        assert pasted.tobytes() == crop(before, *rect).tobytes()
    finally:
        game.kill()
        game.wait(timeout=60)
