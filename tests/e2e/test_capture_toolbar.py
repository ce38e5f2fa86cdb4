"""The annotation toolbar and the in-place text editor with the real executable: `lumicrop --capture` on a
200 % desktop (Xvfb at 1920 x 1080, QT_SCALE_FACTOR=2) showing the position picture, driven with xdotool.
Each tool is chosen on the toolbar and used, a text with Chinese characters is typed into the editor and
Return copies; the clipboard is read with xclip after the process has gone, and the image is checked mark
by mark against the frozen screen: a few pixels of each mark in its colour where it was drawn, and every
pixel away from the marks exactly the frozen screen's. Screenshots of what the user sees are kept in the
test's folder (in the build tree)."""


import time

import pytest
from capture_support import (SCALE, Capture, clipboard_png, crop_rect, grab_screen, keep_screenshot, lines_in_order,
                             selection, visible_windows, xdotool)
from conftest import crop, position_of, read_png
from desktop import poll_until

DRAG = ((400, 200), (700, 400), (1000, 600))  # the selection (200,100) 301x201, image (400,200) 602x402
SEL = selection(DRAG[0], DRAG[-1])
RECT = crop_rect(SEL, (1920, 1080))

COLORS = ["#FF3B30", "#FFCC00", "#147DFA", "#00C853", "#FFFFFF"]
TOOLS = ["rect", "ellipse", "pen", "text", "mosaic"]

# The toolbar's layout in logical pixels: margins 6 and 3, spacing 2, 4 more between the groups; tool and
# action buttons 32 x 30, colour buttons 22 x 30. So it is 482 x 36.
BAR_SIZE = (482, 36)
TOOL_X = {tool: 6 + 34 * i for i, tool in enumerate(TOOLS)}
UNDO_X = 180
COLOR_X = {color: 218 + 24 * i for i, color in enumerate(COLORS)}
ACTION_X = {action: 342 + 34 * i for i, action in enumerate(["done", "save", "scroll", "quit"])}


def rgb(color):
    return tuple(int(color[i:i + 2], 16) for i in (1, 3, 5))


class Toolbar:
    """The capture's toolbar window: found among its visible windows, its buttons clicked by position."""

    def __init__(self, capture, scale=SCALE):
        self.capture, self.scale = capture, scale
        windows = poll_until(lambda: [w for w in self.visible() if w not in capture.overlays], "the toolbar",
                             watch=capture)
        assert len(windows) == 1, f"more than one toolbar: {windows}"
        self.window = windows[0]
        geometry = dict(line.split("=") for line in
                        xdotool(capture.display, "getwindowgeometry", "--shell", str(self.window)).stdout.split())
        self.x, self.y = int(geometry["X"]), int(geometry["Y"])
        self.width, self.height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        assert (self.width, self.height) == (BAR_SIZE[0] * scale, BAR_SIZE[1] * scale)

    def visible(self):
        done = xdotool(self.capture.display, "search", "--onlyvisible", "--classname", "lumicrop")
        return [int(w) for w in done.stdout.split()]

    def click(self, left, width=32):
        """Clicks the button whose left edge is `left` (logical, in the bar)."""
        x = self.x + round(self.scale * (left + width / 2))
        y = self.y + round(self.scale * BAR_SIZE[1] / 2)
        done = xdotool(self.capture.display, "mousemove", str(x), str(y), "click", "1")
        assert done.returncode == 0, done.stderr

    def tool(self, name):
        self.click(TOOL_X[name])

    def color(self, color):
        self.click(COLOR_X[color], width=22)

    def action(self, name):
        self.click(ACTION_X[name])


def at(rel):
    """The X pointer position of a point in selection coordinates."""
    return (SCALE * (SEL[0] + rel[0]), SCALE * (SEL[1] + rel[1]))


def click_at(capture, point):
    done = xdotool(capture.display, "mousemove", *map(str, point), "click", "1")
    assert done.returncode == 0, done.stderr


def count_ink(image, before, box, color, tolerance=40):
    """Pixels of `image` in `box` (left, top, right, bottom) that changed from `before` to about `color`."""
    px, was = image.load(), before.load()
    return sum(px[x, y] != was[x, y] and close_to(px[x, y], color, tolerance)
               for x in range(box[0], box[2]) for y in range(box[1], box[3]))


@pytest.fixture
def capture(lumicrop, tmp_path):
    started = Capture(lumicrop, tmp_path / "capture")
    yield started
    started.stop()


def close_to(pixel, color, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, color))


def image_point(rel):
    """A point in selection coordinates as a pixel of the copied image."""
    return (SCALE * rel[0], SCALE * rel[1])


def assert_unmarked_elsewhere(image, frozen, boxes):
    """Every pixel outside `boxes` (selection coordinates, left, top, right, bottom) is the frozen screen's."""
    image, frozen = image.convert("RGB"), frozen.convert("RGB")
    got, want = image.load(), frozen.load()
    boxes = [tuple(SCALE * v for v in box) for box in boxes]
    for y in range(image.height):
        for x in range(image.width):
            if any(l <= x < r and t <= y < b for l, t, r, b in boxes):
                continue
            if got[x, y] != want[x, y]:
                pytest.fail(f"pixel ({x},{y}) of the copy is {got[x, y]}, the frozen screen's {want[x, y]}: "
                            "a mark where none was drawn")


def test_every_tool_then_a_chinese_text_and_return(screen, capture, tmp_path):
    capture.wait_ready()
    capture.drag(*DRAG)
    bar = Toolbar(capture)
    # Right edges aligned, 8 below the selection's last row (the 200 % desktop: twice the logical pixels).
    assert (bar.x, bar.y) == (SCALE * (SEL[0] + SEL[2] - BAR_SIZE[0]), SCALE * (SEL[1] + SEL[3] - 1 + 8))

    bar.tool("rect")                          # red, the colour at start
    capture.drag(at((20, 20)), at((50, 40)), at((80, 60)))
    bar.color(COLORS[2])
    bar.tool("ellipse")
    capture.drag(at((120, 20)), at((160, 50)), at((200, 80)))
    bar.color(COLORS[3])
    bar.tool("pen")
    capture.drag(at((20, 100)), at((60, 100)), at((100, 100)))
    bar.tool("mosaic")
    # Straight strokes: a busy X server may hand the overlay only the last of several quick moves.
    capture.drag(at((150, 120)), at((200, 120)), at((250, 120)))
    grab_screen(screen.display).save(tmp_path / "toolbar-mosaic-green.png")  # to look at

    bar.color(COLORS[1])
    bar.tool("text")
    click_at(capture, at((30, 150)))
    empty_editor = grab_screen(screen.display)
    # Characters outside the keyboard map are typed by binding a spare key for a moment: slowly enough
    # that the overlay has read the changed map before xdotool takes the key back.
    typed = xdotool(capture.display, "type", "--delay", "250", "标注 Ok")
    assert typed.returncode == 0, typed.stderr
    # What the user sees while typing: the text in the editor, in yellow, where it was clicked.
    editor_area = (*at((30, 150)), *at((200, 180)))
    shown = poll_until(
        lambda: (lambda s: s if count_ink(s, empty_editor, editor_area, rgb(COLORS[1])) > 150 else None)(
            grab_screen(screen.display)), "the typed text in the editor", watch=capture)
    shown.save(tmp_path / "toolbar-editing-chinese.png")
    capture.key("Return")  # commits the text, then copies

    assert capture.wait_exit() == 0, capture.stderr
    log = capture.log()
    lines_in_order(log, ["tool selected: rect", "tool selected: ellipse", "tool selected: pen",
                         "tool selected: mosaic", "tool selected: text", "text committed: '标注 Ok'",
                         "copy: sel=(200,100) 301x201 dpr=2.00 win=960x540 crop=(400,200) 602x402 shapes=5",
                         "copied 602x402"])

    copied = read_png(clipboard_png(screen.display, tmp_path / "clipboard.png"))
    frozen = crop(screen.picture, *RECT)
    assert copied.size == frozen.size
    px = copied.load()

    # Rectangle (20,20)-(80,60), red, 2 logical pixels wide: its edges' middles.
    for point in [(50, 20), (20, 40), (80, 40), (50, 60)]:
        assert px[image_point(point)] == rgb(COLORS[0]), f"rectangle at {point}"
    assert px[image_point((50, 40))] == frozen.getpixel(image_point((50, 40))), "inside the rectangle"
    # Ellipse in (120,20)-(200,80), blue: its top, bottom, left and right.
    for point in [(160, 20), (160, 80), (120, 50), (200, 50)]:
        assert close_to(px[image_point(point)], rgb(COLORS[2])), f"ellipse at {point}: {px[image_point(point)]}"
    assert px[image_point((160, 50))] == frozen.getpixel(image_point((160, 50))), "inside the ellipse"
    # Pen stroke along y = 100, green.
    for x in (30, 60, 90):
        assert px[image_point((x, 100))] == rgb(COLORS[3]), f"pen stroke at ({x},100)"
    # Mosaic stroke: flat blocks of the selection's own pixels, not the sharp picture.
    patch = [px[x, y] for x in range(2 * 190, 2 * 190 + 12) for y in range(2 * 120 - 6, 2 * 120 + 6)]
    assert len(set(patch)) <= 4, f"{len(set(patch))} colours in a 12 x 12 patch of the mosaic: not blocks"
    for pixel in set(patch):
        x, y = position_of(pixel)
        assert RECT[0] <= x < RECT[0] + RECT[2] and RECT[1] <= y < RECT[1] + RECT[3], \
            f"a mosaic block shows {pixel}, from ({x},{y}) outside the selection"
    # The text, yellow, from its anchor (33,155): the editor's corner (30,150) plus (3,5).
    yellow = count_ink(copied.convert("RGB"), frozen.convert("RGB"), (2 * 33, 2 * 155, 2 * 140, 2 * 185), rgb(COLORS[1]))
    assert yellow > 150, f"only {yellow} yellow pixels where the text was typed"

    assert_unmarked_elsewhere(copied, frozen, [
        (17, 17, 84, 64),      # rectangle
        (117, 17, 204, 84),    # ellipse
        (17, 97, 104, 104),    # pen
        (141, 111, 259, 129),  # mosaic, 16 wide
        (33, 155, 160, 190),   # text
    ])


def test_undo_on_the_toolbar(screen, capture, tmp_path):
    capture.wait_ready()
    capture.drag(*DRAG)
    bar = Toolbar(capture)
    bar.tool("pen")
    capture.drag(at((20, 100)), at((100, 100)))
    capture.drag(at((20, 150)), at((100, 150)))
    bar.click(UNDO_X)  # the second stroke goes
    bar.action("done")
    assert capture.wait_exit() == 0, capture.stderr
    lines_in_order(capture.log(), ["copy: sel=(200,100) 301x201 dpr=2.00 win=960x540 crop=(400,200) 602x402 shapes=1"])
    copied = read_png(clipboard_png(screen.display, tmp_path / "clipboard.png"))
    assert copied.getpixel(image_point((60, 100))) == rgb(COLORS[0])
    assert_unmarked_elsewhere(copied, crop(screen.picture, *RECT), [(17, 97, 104, 104)])


def test_save_from_the_toolbar(screen, capture, tmp_path):
    out = tmp_path / "out" / "marked.png"
    out.parent.mkdir()
    capture.wait_ready()
    capture.drag(*DRAG)
    bar = Toolbar(capture)
    bar.tool("rect")
    capture.drag(at((20, 20)), at((80, 60)))
    bar.action("save")
    capture.wait_for_save_dialog()
    assert bar.window not in bar.visible(), "the toolbar stayed on the desktop over the save dialog"
    capture.key("ctrl+a")
    capture.type(str(out))
    capture.key("Return")
    assert capture.wait_exit() == 0, capture.stderr
    lines_in_order(capture.log(), ["tool selected: rect", f"saved {out} -> True"])
    saved = read_png(out)
    assert saved.getpixel(image_point((50, 20))) == rgb(COLORS[0])
    assert_unmarked_elsewhere(saved, crop(screen.picture, *RECT), [(17, 17, 84, 64)])


def test_quit_from_the_toolbar(screen, capture):
    capture.wait_ready()
    capture.drag(*DRAG)
    Toolbar(capture).action("quit")
    assert capture.wait_exit() == 0, capture.stderr
    assert not any(m.startswith(("copy:", "saved ")) for m in capture.log())


# --- Saves that go wrong, and the way back -------------------------------------------------------------------

def type_save_path(capture, path):
    capture.wait_for_save_dialog()
    capture.key("ctrl+a")
    capture.type(str(path))
    capture.key("Return")


def marked_selection(capture):
    """A selection with one red rectangle on it, the rectangle tool left on; returns the toolbar."""
    capture.wait_ready()
    capture.drag(*DRAG)
    bar = Toolbar(capture)
    bar.tool("rect")
    capture.drag(at((20, 20)), at((80, 60)))
    return bar


def assert_saved_with_the_mark(screen, path):
    saved = read_png(path)
    assert saved.getpixel(image_point((50, 20))) == rgb(COLORS[0])
    assert_unmarked_elsewhere(saved, crop(screen.picture, *RECT), [(17, 17, 84, 64)])


def test_a_name_without_an_extension_is_saved_as_png(screen, capture, tmp_path):
    out = tmp_path / "new" / "folders" / "marked"  # the PNG filter is the one chosen; the save makes the folders
    bar = marked_selection(capture)
    bar.action("save")
    type_save_path(capture, out)
    assert capture.wait_exit() == 0, capture.stderr
    saved = out.with_name("marked.png")
    assert sorted(p.name for p in out.parent.iterdir()) == ["marked.png"]
    assert_saved_with_the_mark(screen, saved)
    lines_in_order(capture.log(), [f"saved {saved} -> True"])


def test_a_failed_save_keeps_the_capture(screen, capture, tmp_path):
    # A file stands where the folder would be made: nothing can be written there, even by root.
    (tmp_path / "in the way").write_text("a file")
    bad = tmp_path / "in the way" / "shot.png"
    good = tmp_path / "out" / "shot.png"
    bar = marked_selection(capture)
    bar.action("save")
    type_save_path(capture, bad)
    box = poll_until(lambda: visible_windows(capture.display, "--name", "^Grablet$"), "the message saying why",
                     watch=capture)[0]
    keep_screenshot(capture.display, "capture-save-failed.png")
    xdotool(capture.display, "windowfocus", "--sync", str(box))
    capture.key("Return")
    # The capture is there again: overlay, selection, the mark and the toolbar above it.
    poll_until(lambda: capture.shown(capture.overlay) and bar.window in bar.visible(), "the capture to come back",
               watch=capture)
    poll_until(lambda: capture.focus() == capture.overlay, "the keyboard back on the overlay", watch=capture)
    assert capture.process.poll() is None
    bar.action("save")  # and a second save, to a place that works, takes it all
    type_save_path(capture, good)
    assert capture.wait_exit() == 0, capture.stderr
    assert_saved_with_the_mark(screen, good)
    lines_in_order(capture.log(), [f"saved {bad} -> False", f"saved {good} -> True"])
    assert (tmp_path / "in the way").read_text() == "a file"


def test_the_toolbar_comes_back_above_the_overlay_after_a_cancelled_dialog(screen, capture):
    bar = marked_selection(capture)
    box = (bar.x, bar.y, bar.x + BAR_SIZE[0] * SCALE, bar.y + BAR_SIZE[1] * SCALE)
    before = grab_screen(screen.display).crop(box)
    bar.action("save")
    dialog = capture.wait_for_save_dialog()
    capture.key("Escape")
    poll_until(lambda: capture.shown(capture.overlay) and not capture.shown(dialog), "the overlay to come back",
               watch=capture)
    xdotool(capture.display, "mousemove", *map(str, at((80, 60))))  # off the save button, as before
    # The bar is drawn above the overlay exactly as before the dialog, not hidden under it (no window manager).
    poll_until(lambda: grab_screen(screen.display).crop(box).tobytes() == before.tobytes(),
               "the toolbar to show above the overlay", watch=capture)
    keep_screenshot(screen.display, "capture-after-cancelled-save.png")
    capture.key("Escape")
    assert capture.wait_exit() == 0, capture.stderr


def test_a_corner_handle_resizes_and_the_marks_stay(screen, capture, tmp_path):
    marked_selection(capture)  # the rectangle tool stays on: handles work whatever the tool
    # The top-left handle, on the selection's corner, 50 by 25 logical pixels up and left.
    capture.drag((SCALE * SEL[0], SCALE * SEL[1]), (SCALE * SEL[0] - 60, SCALE * SEL[1] - 30),
                 (SCALE * (SEL[0] - 50), SCALE * (SEL[1] - 25)))
    resized = (SEL[0] - 50, SEL[1] - 25, SEL[2] + 50, SEL[3] + 25)
    poll_until(lambda: f"selection resized: sel=({resized[0]},{resized[1]}) {resized[2]}x{resized[3]}"
               in capture.log(), "the resize", watch=capture)
    keep_screenshot(screen.display, "capture-resized.png")
    capture.key("Return")
    assert capture.wait_exit() == 0, capture.stderr
    copied = read_png(clipboard_png(screen.display, tmp_path / "clipboard.png"))
    rect = crop_rect(resized, (1920, 1080))
    assert copied.size == (rect[2], rect[3])
    # The mark where it was on the screen: 50 and 25 further into the larger selection.
    assert copied.getpixel(image_point((50 + 50, 20 + 25))) == rgb(COLORS[0])
    assert_unmarked_elsewhere(copied, crop(screen.picture, *rect), [(67, 42, 134, 89)])
    assert not [m for m in capture.log() if m.startswith("drag end:")][1:], "no new selection was made"


# --- Texts at the screen's edge and keys during a drag ---------------------------------------------------------

def test_a_text_begun_at_the_screens_corner_is_typed_where_it_shows(screen, capture, tmp_path):
    corner_drag = ((1400, 700), (1700, 900), (1919, 1079))
    sel = selection(corner_drag[0], corner_drag[-1])
    rect = crop_rect(sel, (1920, 1080))
    capture.wait_ready()
    capture.drag(*corner_drag)
    bar = Toolbar(capture)
    bar.tool("text")
    click_at(capture, (1860, 1060))  # 30 and 10 logical pixels from the screen's right and bottom edges
    empty_editor = grab_screen(screen.display)
    capture.type("edge")
    # The editor lies wholly on the screen, moved in from the corner: the text shows as it is typed.
    shown = poll_until(
        lambda: (lambda s: s if count_ink(s, empty_editor, (1400, 960, 1920, 1080), rgb(COLORS[0])) > 150 else None)(
            grab_screen(screen.display)), "the typed text on the screen", watch=capture)
    shown.save(tmp_path / "text-at-the-corner.png")
    capture.key("Return")
    assert capture.wait_exit() == 0, capture.stderr
    lines_in_order(capture.log(), ["text committed: 'edge'", f"copied {rect[2]}x{rect[3]}"])
    copied = read_png(clipboard_png(screen.display, tmp_path / "clipboard.png")).convert("RGB")
    frozen = crop(screen.picture, *rect).convert("RGB")
    # The whole word in the copy, along its bottom, where it stood in the editor.
    ink = count_ink(copied, frozen, (0, copied.height - 2 * 30, copied.width, copied.height), rgb(COLORS[0]))
    assert ink > 150, f"only {ink} red pixels of the text in the copy"


@pytest.mark.parametrize("key", ["Return", "ctrl+s"])
def test_a_key_pressed_before_the_button_is_released_takes_the_shape_shown(screen, capture, tmp_path, key):
    capture.wait_ready()
    capture.drag(*DRAG)
    bar = Toolbar(capture)
    bar.tool("rect")
    done = xdotool(capture.display, "mousemove", *map(str, at((20, 20))), "mousedown", "1",
                   "mousemove", *map(str, at((50, 40))), "mousemove", *map(str, at((80, 60))))
    assert done.returncode == 0, done.stderr
    time.sleep(0.3)  # the moves reach the overlay before the key
    capture.key(key)
    if key == "ctrl+s":
        # The dialog takes the release; cancelled, the capture comes back with the rectangle where it was
        # drawn, not following the pointer, and Return copies it.
        dialog = capture.wait_for_save_dialog()
        xdotool(capture.display, "mouseup", "1")
        capture.key("Escape")
        poll_until(lambda: capture.shown(capture.overlay) and not capture.shown(dialog), "the overlay to come back",
                   watch=capture)
        poll_until(lambda: capture.focus() == capture.overlay, "the keyboard back on the overlay", watch=capture)
        xdotool(capture.display, "mousemove", *map(str, at((200, 150))))
        time.sleep(0.3)
        capture.key("Return")
    assert capture.wait_exit() == 0, capture.stderr
    xdotool(capture.display, "mouseup", "1")
    lines_in_order(capture.log(), ["copy: sel=(200,100) 301x201 dpr=2.00 win=960x540 crop=(400,200) 602x402 shapes=1"])
    copied = read_png(clipboard_png(screen.display, tmp_path / "clipboard.png"))
    assert copied.getpixel(image_point((50, 20))) == rgb(COLORS[0])
    assert_unmarked_elsewhere(copied, crop(screen.picture, *RECT), [(17, 17, 84, 64)])
