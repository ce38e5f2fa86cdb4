"""The long capture of a window whose header, footer and sidebar stay put while the view between them
scrolls, and of a sparse page, with the real executable on a 200 % desktop. The region is the whole window,
so every frame holds the fixed parts; the long image read from the clipboard after the process has gone
must be the window made as tall as the content scrolled: the header once on top, the page's rows, the
footer once at the bottom, and the sidebar beside the whole height with its blank stretch drawn longer.
A screenshot of a run on the window with all three is kept in the build's screenshots folder."""

import pytest
from capture_support import clipboard_png, grab_screen
from conftest import read_png
from longshot_support import STEP, RunWindows, ScrollView, scroll_and_finish, tall_picture, wait_first_frame
from longshot_support import capture  # noqa: F401 (the shared fixture)
from PIL import Image, ImageDraw
from test_capture_toolbar import Toolbar
from test_longshot import screenshots_folder

WINDOW = (200, 100, 800, 840)  # left, top, width, height on the screen: the region, exactly
DRAG = ((200, 100), (600, 500), (998, 938))  # the selection (100, 50) 400 x 420 logical
HEADER, FOOTER, SIDEBAR = 48, 40, 160
SIDEBAR_FOOT = 30  # rows of the sidebar's last item, under its blank stretch
BACKGROUND = (240, 240, 236)


def header(width):
    image = Image.new("RGB", (width, HEADER), (32, 60, 90))
    draw = ImageDraw.Draw(image)
    for i, tab in enumerate(["Home", "Inbox", "Projects", "Settings"]):
        draw.rectangle([16 + 110 * i, 10, 110 + 110 * i, 38], fill=(60 + 30 * i, 90, 130))
        draw.text((26 + 110 * i, 18), tab, fill=(250, 250, 250))
    return image


def footer(width):
    image = Image.new("RGB", (width, FOOTER), (224, 224, 224))
    ImageDraw.Draw(image).text((12, 14), "status: 12 items, last sync 09:41", fill=(20, 20, 20))
    return image


def sidebar(height):
    """A menu on top, a blank stretch, an item at the foot."""
    image = Image.new("RGB", (SIDEBAR, height), BACKGROUND)
    draw = ImageDraw.Draw(image)
    for i in range(9):
        draw.text((14, 12 + 22 * i), f"menu item {i + 1}", fill=(40, 40, 40 + 20 * i))
    draw.rectangle([10, height - SIDEBAR_FOOT + 4, SIDEBAR - 10, height - 6], fill=(7, 193, 96))
    return image


def sparse_picture(width):
    """One line of text every 600 rows on white."""
    image = Image.new("RGB", (width, 3200), (255, 255, 255))
    draw = ImageDraw.Draw(image)
    for y in range(300, 3200 - 20, 600):
        draw.text((30 + y % 170, y), f"{y:05d} a line of a sparse page, then 600 rows of nothing", fill=(0, 0, 0))
    return image


def expected_long(picture, parts, scrolled):
    """The window made taller by `scrolled` rows: the fixed parts once, the page between them, the
    sidebar's blank stretch grown by as many rows."""
    x, y, width, height = WINDOW
    top = parts["header"].height if "header" in parts else 0
    bottom = parts["footer"].height if "footer" in parts else 0
    left = parts["sidebar"].width if "sidebar" in parts else 0
    body = height - top - bottom
    image = Image.new("RGB", (width, height + scrolled))
    if top:
        image.paste(parts["header"], (0, 0))
    if bottom:
        image.paste(parts["footer"], (0, height + scrolled - bottom))
    image.paste(picture.crop((0, 0, width - left, body + scrolled)), (left, top))
    if left:
        side = parts["sidebar"]
        foot = side.height - SIDEBAR_FOOT
        image.paste(side.crop((0, 0, left, foot)), (0, top))
        image.paste(Image.new("RGB", (left, scrolled), BACKGROUND), (0, top + foot))
        image.paste(side.crop((0, foot, left, side.height)), (0, top + foot + scrolled))
    return image


def assert_same_image(copied, expected):
    assert copied.size == expected.size
    if copied.tobytes() == expected.tobytes():
        return
    for row in range(expected.height):
        box = (0, row, expected.width, row + 1)
        if copied.crop(box).tobytes() != expected.crop(box).tobytes():
            pytest.fail(f"row {row} of the long image differs from the expected window's")


CASES = {
    "header": {"header"},
    "footer": {"footer"},
    "sidebar": {"sidebar"},
    "header, footer and sidebar": {"header", "footer", "sidebar"},
    "sparse page": set(),
}


@pytest.fixture(params=CASES)
def window(request, screen, tmp_path):
    """The window of the case, shown before the capture starts (a window mapped later would lie over the
    overlay): its page, its fixed parts and its view."""
    case = request.param
    x, y, width, height = WINDOW
    parts = {}
    if "header" in CASES[case]:
        parts["header"] = header(width)
    if "footer" in CASES[case]:
        parts["footer"] = footer(width)
    if "sidebar" in CASES[case]:
        parts["sidebar"] = sidebar(height - sum(parts[p].height for p in parts))
    left = SIDEBAR if "sidebar" in parts else 0
    picture = sparse_picture(width - left) if case == "sparse page" else tall_picture()
    view = ScrollView(screen.display, picture, tmp_path, view=WINDOW, region=WINDOW, parts=parts)
    yield picture, parts, view
    view.stop()


def test_fixed_parts_appear_once_and_the_page_joins_exactly(screen, window, capture, tmp_path):
    picture, parts, view = window
    x, y, width, height = WINDOW
    capture.wait_ready()
    capture.drag(*DRAG)
    Toolbar(capture).action("scroll")
    wait_first_frame(capture)
    run = RunWindows(capture, region=WINDOW)
    if len(parts) == 3:  # what the user sees: the live window, the frame around it, the panel beside it
        grab_screen(screen.display).save(screenshots_folder(tmp_path) / "longshot-sticky-run.png")
    # At most 6 steps at once: the frames of the sparse page then always share a line.
    scrolled = scroll_and_finish(capture, view, run, steps=(1, 3, 6, 2))
    assert f"scroll capture start: sel=(100,50) 400x420 phys=({x},{y}) {width}x{height}" in capture.log()
    assert not [m for m in capture.log() if "is a guess" in m]
    copied = read_png(clipboard_png(screen.display, tmp_path / "long.png")).convert("RGB")
    if len(parts) == 3:
        copied.save(screenshots_folder(tmp_path) / "longshot-sticky-result.png")
    assert scrolled == 12 * STEP
    assert_same_image(copied, expected_long(picture, parts, scrolled))
