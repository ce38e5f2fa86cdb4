"""The built-in self-test: `LUMICROP_SELFTEST=out.png lumicrop --capture` drives a real capture by itself
(selection, three shapes, a dragged text, the mosaic, stitching, two live grabs, a long capture started and
cancelled), prints its verdict, writes the composed crop to the file the variable names, copies it and ends.

Two desktops: large flat tiles, and a texture in which no two neighbouring pixels need agree (where the
mosaic of an area differs from the area everywhere, so only samples inside the mosaic stroke can match the
mosaic source). Nothing on either moves between the live grabs.
"""

import random
import re

import pytest
from capture_support import clipboard_png, lines_in_order
from conftest import Lumicrop, executable, read_png
from desktop import XServer
from PIL import Image

TILE = 256
TILE_COLOURS = [(70, 90, 110), (120, 140, 100), (90, 80, 130), (140, 120, 90), (60, 120, 120)]
MOSAIC_LINE = re.compile(r"selftest mosaic check: same_as_src=4/4 diff_from_raw=[0-4]/4")
VERDICT = re.compile(r"SELFTEST_DIFF=(\d+)\nSELFTEST_(OK|FAIL)\n")


def tiled_picture(width, height):
    picture = Image.new("RGB", (width, height))
    for top in range(0, height, TILE):
        for left in range(0, width, TILE):
            colour = TILE_COLOURS[(left // TILE + 2 * (top // TILE)) % len(TILE_COLOURS)]
            picture.paste(colour, (left, top, min(left + TILE, width), min(top + TILE, height)))
    return picture


def textured_picture(width, height):
    """Coloured noise over a few soft bands: a photo or a patterned wallpaper as far as a mosaic can tell."""
    noise = Image.frombytes("RGB", (width, height), random.Random(5).randbytes(width * height * 3))
    return Image.blend(tiled_picture(width, height), noise, 0.5)


@pytest.fixture(scope="module", params=["tiles", "texture"])
def screen(request, tmp_path_factory):
    with XServer(1920, 1080, tmp_path_factory.mktemp("xvfb")) as server:
        server.show((tiled_picture if request.param == "tiles" else textured_picture)(1920, 1080))
        yield server


def selftest(screen, tmp_path, scale, output):
    lumicrop = Lumicrop(executable(), screen.display, tmp_path)
    run = lumicrop.run("--capture", LUMICROP_SELFTEST=str(output), QT_SCALE_FACTOR=str(scale))
    assert run.status == 0, run
    verdict = VERDICT.fullmatch(run.stdout.decode())
    assert verdict, f"not the verdict: {run.stdout!r}, stderr {run.stderr!r}, log {lumicrop.log_messages()}"
    return lumicrop, int(verdict.group(1)), verdict.group(2)


@pytest.mark.parametrize("scale, crop", [(2, (802, 602)), (1, (401, 301))], ids=["200%", "100%"])
def test_passes_at_every_scale_and_hands_over_its_crop(screen, tmp_path, scale, crop):
    output = tmp_path / "selftest.png"
    lumicrop, diff, verdict = selftest(screen, tmp_path, scale, output)
    assert (verdict, diff > 50) == ("OK", True), diff

    written = read_png(output)
    assert written.size == crop
    # The same crop went to the clipboard, and stays there after the process has gone.
    pasted = read_png(clipboard_png(screen.display, tmp_path / "pasted.png"))
    assert pasted.tobytes() == written.tobytes()
    messages = lumicrop.log_messages()
    # Where a mosaic block straddles two tiles its colour is their mean, so how many samples differ from
    # the raw screen depends on the scale.
    assert any(MOSAIC_LINE.fullmatch(m) for m in messages), messages
    lines_in_order(messages, [
        "drag end: sel=(100,100) 401x301",
        "selftest text drag: (60, 200) -> (90, 230)",
        "selftest scroll overlap: S=140(expect 140) add=60 d=0.00; still_same=True still_diff=False",
        f"selftest scroll grab: {crop[0]}x{crop[1]} still=True qimage ok",
        "selftest scroll cancel: ok",
        f"selftest: shapes=4 diff_pixels={diff} crop={crop[0]}x{crop[1]}",
        "selftest clipboard flush done",
    ])


def test_an_unwritable_path_keeps_the_verdict(screen, tmp_path):
    output = tmp_path / "no-such-folder" / "selftest.png"
    lumicrop, diff, verdict = selftest(screen, tmp_path, 2, output)
    assert verdict == "OK" and not output.parent.exists()
    assert "selftest clipboard flush done" in lumicrop.log_messages()
