"""The Windows executable's command-line capture, run under Wine on a private X server.

Wine shows the X screen as the Windows desktop, so the GDI grab must give back the position picture.
The Wine prefix lives in the build tree and is kept between runs (its first start takes a while).
"""

import os
import re
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path, PureWindowsPath

import pytest
from conftest import WINDOWS_USAGE, assert_png_shows, crop
from desktop import need_program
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
    assert (run.status, run.stdout) == (2, WINDOWS_USAGE)
    assert wine.log_messages() == []
    run = wine.run("--cli", "region", "1,2,3", "-o", "x.png", cwd=tmp_path)
    assert wine.log_messages() == [f"cli error: {run.error_text()}"]
    assert list(tmp_path.iterdir()) == []


def test_default_names_in_the_same_second_get_a_number(screen, wine):
    # Three at once: each keeps its picture under a name of its own, numbered within its second.
    with ThreadPoolExecutor(3) as pool:
        runs = list(pool.map(lambda _: wine.run("--cli", "full"), range(3)))
    paths = [run.ok_line()[0] for run in runs]
    files = [wine.prefix / "drive_c" / Path(*PureWindowsPath(p).parts[1:]) for p in paths]
    try:
        by_second = {}
        for path in paths:
            name = re.fullmatch(r"截图_(\d{8}_\d{6})(?:_(\d+))?\.png", PureWindowsPath(path).name)
            assert name and PureWindowsPath(path).parent.name == "Desktop", path
            by_second.setdefault(name.group(1), []).append(int(name.group(2) or 1))
        for numbers in by_second.values():
            assert sorted(numbers) == list(range(1, len(numbers) + 1)), paths
        for file in files:
            assert_png_shows(file, screen.picture)
    finally:
        for file in files:
            file.unlink(missing_ok=True)


def test_help_and_version(wine):
    run = wine.run("--help")
    assert run.status == 0 and run.stdout.startswith(b"Grablet 1.10.1 by vemko\r\nusage:\r\n"), run
    assert b"lumicrop --cli full | --cli region x,y,w,h [-o out.png]\r\n" in run.stdout
    assert run.stdout.endswith(b"\r\n") and b"\n" not in run.stdout.replace(b"\r\n", b""), run  # CR LF, every line
    run = wine.run("--version")
    assert (run.status, run.stdout) == (0, b"Grablet 1.10.1\r\n")


def test_the_gui_module_exports_only_its_entry(wine):
    module = os.path.join(os.path.dirname(wine.exe), "lumicrop-gui.dll")
    headers = subprocess.run([need_program("x86_64-w64-mingw32-objdump", "binutils-mingw-w64-x86-64"), "-p", module],
                             capture_output=True, text=True, check=True).stdout
    names = headers.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    assert re.findall(r"\[\s*\d+\] (\S+)", names) == ["lumicrop_gui_main"], names
