"""The command-line capture on two monitors whose primary is not at the X screen's top-left corner.

The X screen is 2880 x 1200: LEFT is 960 x 1080 at (0, 0), RIGHT, the primary, 1920 x 1080 at (960, 120).
Desktop coordinates put RIGHT's top-left corner at (0, 0), and the capture only ever covers RIGHT.
"""

import pytest
from conftest import PRIMARY_LEFT, PRIMARY_TOP, assert_png_shows, crop, two_monitor_screen


@pytest.fixture(scope="module")
def screen(tmp_path_factory):
    with two_monitor_screen(tmp_path_factory) as server:
        yield server


def on_screen(picture, x, y, w, h):
    """The part of the X screen under the desktop rectangle (x, y, w, h)."""
    return crop(picture, PRIMARY_LEFT + x, PRIMARY_TOP + y, w, h)


@pytest.mark.parametrize("env", [{}, {"LUMICROP_NO_SHM": "1"}], ids=["shm", "plain"])
def test_full_is_the_primary_monitor(screen, lumicrop, tmp_path, env):
    out = tmp_path / "full.png"
    assert lumicrop.run("--cli", "full", "-o", str(out), **env).ok_line() == (str(out), 1920, 1080)
    assert_png_shows(out, on_screen(screen.picture, 0, 0, 1920, 1080))


@pytest.mark.parametrize("region, rect", [
    ("0,0,100,100", (0, 0, 100, 100)),
    ("-500,-50,100,100", (0, 0, 100, 100)),      # over LEFT and above RIGHT: moved into the primary
    ("-20,300,40,40", (0, 300, 40, 40)),
    ("1900,1070,50,50", (1900, 1070, 20, 10)),
    ("5000,5000,10,10", (1912, 1072, 8, 8)),
    ("-9999,-9999,99999,99999", (0, 0, 1920, 1080)),
], ids=["origin", "left-of-primary", "partly-left", "bottom-right-edge", "off-screen", "everything"])
def test_region_is_relative_to_the_primary_monitor(screen, lumicrop, tmp_path, region, rect):
    out = tmp_path / "region.png"
    assert lumicrop.run("--cli", "region", region, "-o", str(out)).ok_line() == (str(out), rect[2], rect[3])
    assert_png_shows(out, on_screen(screen.picture, *rect))
