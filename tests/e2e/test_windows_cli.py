"""The Windows executable's command-line capture, run under Wine on a private X server.

Wine shows the X screen as the Windows desktop, so the GDI grab must give back the position picture.
The Wine prefix lives in the build tree and is kept between runs (its first start takes a while).
"""

import os
import re
import subprocess

import pytest
from conftest import USAGE, assert_png_shows, crop, need_program
from wine_support import wine, windows_path  # noqa: F401 (the fixture)


@pytest.fixture(autouse=True)
def fresh_log(wine):
    wine.log_path.unlink(missing_ok=True)


def test_full_writes_the_screen(screen, wine, tmp_path):
    out = windows_path(tmp_path / "full.png")
    run = wine.run("--cli", "full", "-o", out)
    # Standard output is a pipe here: the line must reach it all the same.
    assert run.ok_line() == (out, 1920, 1080)
    assert_png_shows(tmp_path / "full.png", screen.picture)
    assert wine.log_messages() == [f"cli: full -> {out} (1920x1080)"]


def test_region_to_a_relative_path(screen, wine, tmp_path):
    out = "shots\\region.png"
    run = wine.run("--cli", "region", "1900,-20,50,50", "-o", out, cwd=tmp_path)
    assert run.ok_line() == (out, 20, 50)
    assert_png_shows(tmp_path / "shots" / "region.png", crop(screen.picture, 1900, 0, 20, 50))
    assert wine.log_messages() == [f"cli: region -> {out} (20x50)"]


def test_usage_and_bad_region(wine, tmp_path):
    run = wine.run("--cli", "FULL", cwd=tmp_path)
    assert (run.status, run.stdout) == (2, USAGE)
    assert wine.log_messages() == []
    run = wine.run("--cli", "region", "1,2,3", "-o", "x.png", cwd=tmp_path)
    assert wine.log_messages() == [f"cli error: {run.error_text()}"]
    assert list(tmp_path.iterdir()) == []


def test_the_gui_module_exports_only_its_entry(wine):
    module = os.path.join(os.path.dirname(wine.exe), "lumicrop-gui.dll")
    headers = subprocess.run([need_program("x86_64-w64-mingw32-objdump", "binutils-mingw-w64-x86-64"), "-p", module],
                             capture_output=True, text=True, check=True).stdout
    names = headers.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    assert re.findall(r"\[\s*\d+\] (\S+)", names) == ["lumicrop_gui_main"], names
