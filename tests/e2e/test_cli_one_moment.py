"""Every picture is one moment of the screen: while another client repaints the whole root window red, then
blue, as fast as the X server takes it, each command-line capture and each copied capture holds one colour
only. A grab read in pieces at different moments comes out striped."""

import subprocess
import sys
from pathlib import Path

import pytest
from capture_support import Capture, clipboard_png
from conftest import Lumicrop, executable, read_png
from desktop import XServer

RED, BLUE = (255, 0, 0), (0, 0, 255)
FLIPPER = Path(__file__).with_name("root_flipper.py")


@pytest.fixture(scope="module")
def screen(tmp_path_factory):
    with XServer(1920, 1080, tmp_path_factory.mktemp("xvfb")) as server:
        yield server


@pytest.fixture
def flipping(screen):
    """The root window flipping between red and blue for the test's length; fails if it did not flip."""
    flipper = subprocess.Popen([sys.executable, str(FLIPPER)], env=screen.env(), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert flipper.stdout.readline().strip() == "painting", flipper.stderr.read()
        yield flipper
    finally:
        flipper.terminate()
        out, err = flipper.communicate(timeout=60)
    painted = int(out.split()[-1]) if out.split() else 0
    assert painted > 100, f"the root window was repainted only {painted} times: {err}"


def assert_one_colour(path):
    image = read_png(path)
    data = image.tobytes()
    if any(data == bytes(colour) * (image.width * image.height) for colour in (RED, BLUE)):
        return
    # Where the colours change, down the left edge and along the top, to show how the picture came apart.
    def runs(pixels):
        found = []
        for i, pixel in enumerate(pixels):
            if not found or found[-1][1] != pixel:
                found.append((i, pixel))
        return found
    down = runs(image.getpixel((0, y)) for y in range(image.height))
    across = runs(image.getpixel((x, 0)) for x in range(image.width))
    pytest.fail(f"{path.name} is not one colour: down the left edge {down[:20]}, along the top {across[:20]}")


@pytest.mark.parametrize("args, size", [
    (("full",), (1920, 1080)),
    (("region", "100,50,1700,1000"), (1700, 1000)),
], ids=["full", "region"])
@pytest.mark.parametrize("env", [{}, {"LUMICROP_NO_SHM": "1"}], ids=["shm", "plain"])
def test_command_line_captures_are_one_colour(screen, flipping, tmp_path, args, size, env):
    lumicrop = Lumicrop(executable(), screen.display, tmp_path)
    outs = [tmp_path / f"shot{i}.png" for i in range(10)]
    for out in outs:
        assert lumicrop.run("--cli", *args, "-o", str(out), **env).ok_line() == (str(out), *size)
    for out in outs:
        assert_one_colour(out)


def test_copied_captures_are_one_colour(screen, flipping, tmp_path):
    lumicrop = Lumicrop(executable(), screen.display, tmp_path)
    for i in range(5):
        capture = Capture(lumicrop, tmp_path / f"capture{i}")
        try:
            capture.wait_ready()
            capture.key("Return")  # no selection: the whole frozen screen
            assert capture.wait_exit() == 0, capture.stderr
        finally:
            capture.stop()
        assert_one_colour(clipboard_png(screen.display, tmp_path / f"clipboard{i}.png"))
