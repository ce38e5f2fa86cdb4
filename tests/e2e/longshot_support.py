"""Driving a long capture: a tall known picture in a scrolling view (tests/tools/scroll_view) under the
selection of a real `lumicrop --capture` at 200 %, wheel steps with xdotool between ticks, and the run's
windows found on the screen.

The view's top-left corner is at VIEW on the screen; every wheel step scrolls it by STEP rows, an amount
off any grid the overlap search might favour. The selection's image rectangle REGION lies inside the view,
so a frame shows the picture's columns from REGION's left less VIEW's, and its rows from REGION's top less
VIEW's plus the rows scrolled.
"""

import os
import random
import subprocess
import threading
import time

import pytest
from capture_support import SCALE, TIMEOUT, Capture, crop_rect, selection, xdotool
from conftest import crop
from desktop import poll_until
from PIL import Image, ImageDraw

VIEW = (100, 60, 1000, 960)  # left, top, width, height on the screen
STEP = 37  # rows per wheel step
PICTURE_SIZE = (1000, 3200)
DRAG = ((300, 200), (600, 500), (900, 800))
SEL = selection(DRAG[0], DRAG[-1])  # (150, 100) 301 x 301 logical
REGION = crop_rect(SEL, (1920, 1080))  # (300, 200) 602 x 602 physical
PANEL_W = 96 * SCALE
STRIP_X = REGION[0] - VIEW[0] + 2  # the row strip, inside the region's first columns
BORDER_COLOR = (42, 169, 255)


def tall_picture():
    """Several screens of text lines and a photo strip: a page the user might scroll. A strip at the
    region's left edge gives every row a colour of its own (`row_of` reads it back)."""
    rng = random.Random(12)
    width, height = PICTURE_SIZE
    image = Image.new("RGB", PICTURE_SIZE, (250, 250, 248))
    draw = ImageDraw.Draw(image)
    for y in range(height):
        draw.line([(STRIP_X, y), (STRIP_X + 11, y)], fill=(y & 255, (y >> 8) * 40, 255 - (y & 255)))
    words = ["scroll", "frame", "seam", "row", "long", "capture", "join", "overlap", "pixel", "screen", "长图"]
    y = 8
    while y < height - 20:
        if 1400 <= y < 1900:  # the photo strip
            strip = Image.effect_mandelbrot((width - 40, 480), (-2.0, -1.2, 1.0, 1.2), 80)
            noise = Image.frombytes("L", (width - 40, 480), bytes(rng.randrange(70, 190) for _ in range((width - 40) * 480)))
            photo = Image.merge("RGB", (strip, noise, Image.linear_gradient("L").resize((width - 40, 480))))
            image.paste(photo, (20, 1400))
            for row in range(1400, 1880):
                draw.line([(STRIP_X, row), (STRIP_X + 11, row)], fill=(row & 255, (row >> 8) * 40, 255 - (row & 255)))
            y = 1900
            continue
        text = f"{y:05d} " + " ".join(rng.choice(words[:-1]) for _ in range(rng.randint(4, 18)))
        draw.text((STRIP_X + 20, y), text, fill=(30, 30, 30))
        draw.text((STRIP_X + 20 + 7 * len(text), y), text[::-1], fill=(rng.randint(0, 200), 60, 160))
        y += rng.choice([14, 16, 18, 24])
    return image


def row_of(pixel):
    """The picture row that the strip's colour `pixel` names."""
    return pixel[0] + pixel[1] // 40 * 256


def picture_rows(picture, first, count, region=REGION, view=VIEW):
    """The rows a long image of `region` (X screen pixels) holds when its first frame showed the view `first`
    rows down."""
    left = region[0] - view[0]
    top = region[1] - view[1] + first
    return crop(picture, left, top, region[2], count)


def assert_long_image(copied, picture, height, region=REGION, view=VIEW):
    """`copied` holds exactly the picture's rows that `height` rows from the first frame's top of `region`
    show; else the first wrong row is named with the picture row it shows."""
    expected = picture_rows(picture, 0, height, region, view)
    assert copied.size == expected.size
    if copied.tobytes() == expected.tobytes():
        return
    width = copied.width
    for row in range(height):
        if copied.crop((0, row, width, row + 1)).tobytes() != expected.crop((0, row, width, row + 1)).tobytes():
            pytest.fail(f"row {row} of the long image shows the picture's row {row_of(copied.getpixel((4, row)))}, "
                        f"want {row_of(expected.getpixel((4, row)))}")


class ScrollView:
    """tests/tools/scroll_view showing `picture` at `view` (X screen pixels), wheeled over `region`; `parts`
    maps "header", "footer" and "sidebar" to pictures that frame the view and stay put."""

    def __init__(self, display, picture, folder, view=VIEW, region=REGION, parts=None):
        path = os.environ.get("LUMICROP_SCROLL_VIEW")
        if not path or not os.access(path, os.X_OK):
            pytest.fail("LUMICROP_SCROLL_VIEW is not set to the scroll_view program: run through ctest")
        self.display, self.region = display, region
        picture_path = folder / "tall.png"
        picture.save(picture_path)
        options = []
        for name, part in (parts or {}).items():
            part.save(folder / f"{name}.png")
            options += [f"--{name}", str(folder / f"{name}.png")]
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "DISPLAY"))}
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        self.process = subprocess.Popen([path, str(picture_path), *map(str, view), str(STEP), *options], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.scrolled = None
        self._changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.wait_scrolled(0)

    def _read(self):
        for line in self.process.stdout:
            if line.startswith("scrolled "):
                with self._changed:
                    self.scrolled = int(line.split()[1])
                    self._changed.notify_all()

    def wait_scrolled(self, rows):
        with self._changed:
            if not self._changed.wait_for(lambda: self.scrolled == rows, TIMEOUT):
                pytest.fail(f"the view shows {self.scrolled} rows down, not {rows}; "
                            f"{self.process.poll()=} {self.process.stderr.read() if self.process.poll() else ''}")

    def wheel(self, steps):
        """`steps` wheel steps down, at once, with the pointer in the middle of the region."""
        before = self.scrolled
        x, y = self.region[0] + self.region[2] // 2, self.region[1] + self.region[3] // 2
        done = xdotool(self.display, "mousemove", str(x), str(y), "click", "--repeat", str(steps), "--delay", "1", "5")
        assert done.returncode == 0, done.stderr
        self.wait_scrolled(before + steps * STEP)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(TIMEOUT)


def window_geometry(display, window):
    shell = xdotool(display, "getwindowgeometry", "--shell", str(window)).stdout.split()
    g = dict(line.split("=") for line in shell)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


class RunWindows:
    """The run's frame and panel among the capture's visible windows, for the region `region` (X screen
    pixels) at `scale`."""

    def __init__(self, capture, scale=SCALE, region=REGION):
        self.capture = capture
        self.scale = scale

        def both():
            found = {}
            for window in xdotool(capture.display, "search", "--onlyvisible", "--classname", "lumicrop").stdout.split():
                geometry = window_geometry(capture.display, window)
                if geometry[2] == PANEL_W // SCALE * scale:
                    found["panel"] = geometry
                elif geometry[2] == region[2] + 2 * 3 * scale:
                    found["border"] = geometry
            return found if len(found) == 2 else None

        found = poll_until(both, "the long capture's frame and panel", watch=capture)
        self.panel, self.border = found["panel"], found["border"]

    def click(self, button):
        """Clicks "取消" (cancel) or "完成" (done): side by side at the panel's bottom, 8 pixels in."""
        x, y, w, h = self.panel
        bottom = y + h - 20 * self.scale
        at = (x + w // 4, bottom) if button == "cancel" else (x + 3 * w // 4, bottom)
        done = xdotool(self.capture.display, "mousemove", *map(str, at), "click", "1")
        assert done.returncode == 0, done.stderr


def joined_rows(log):
    """Rows the run's log says it has joined so far."""
    return sum(int(m.split("+")[1].split()[0]) for m in log if m.startswith("scroll frame: +"))


def wait_joined(capture, rows):
    poll_until(lambda: joined_rows(capture.log()) == rows, f"{rows} rows joined", watch=capture)
    assert joined_rows(capture.log()) == rows


def scroll_and_finish(capture, view, run, steps=(1, 3, 2)):
    """Wheels the view by `steps`, waiting for each scroll to be joined, then "完成"; the rows scrolled."""
    scrolled = 0
    for count in steps:
        view.wheel(count)
        scrolled += count * STEP
        wait_joined(capture, scrolled)
    run.click("done")
    assert capture.wait_exit() == 0, capture.stderr
    return scrolled


def wait_first_frame(capture):
    """The first tick comes 300 ms after the start and the next 420 ms later: by then the first frame is
    in (the test scrolls only afterwards, so that the long image starts at a known row)."""
    poll_until(lambda: any(m.startswith("scroll capture start:") for m in capture.log()), "the start", watch=capture)
    time.sleep(1.2)


# The fixtures every long-capture suite uses: the tall picture, the view showing it, and a capture.
@pytest.fixture(scope="module")
def picture():
    return tall_picture()


@pytest.fixture
def view(screen, picture, tmp_path):
    started = ScrollView(screen.display, picture, tmp_path)
    yield started
    started.stop()


@pytest.fixture
def capture(lumicrop, tmp_path):
    started = Capture(lumicrop, tmp_path / "capture")
    yield started
    started.stop()
