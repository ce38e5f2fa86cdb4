"""The Windows executable's command-line capture, run under Wine on a private X server.

Wine shows the X screen as the Windows desktop, so the GDI grab must give back the position picture.
The Wine prefix lives in the build tree and is kept between runs (its first start takes a while).
"""

import os
import subprocess
from pathlib import Path

import pytest
from conftest import LOG_LINE, USAGE, Run, assert_png_shows, crop, need_program


def windows_path(path):
    """The path as a Windows program sees it: Wine maps the Unix root to drive Z:."""
    return "Z:" + str(path).replace("/", "\\")


class Wine:
    def __init__(self, exe, prefix, display):
        self.exe = exe
        self.prefix = Path(prefix)
        self.env = dict(os.environ, DISPLAY=display, WINEPREFIX=str(prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=", HOME=str(self.prefix.parent / "home"))
        self.env.pop("APPDATA", None)
        Path(self.env["HOME"]).mkdir(parents=True, exist_ok=True)

    def boot(self):
        """Creates or updates the prefix, and waits until it is ready."""
        subprocess.run([need_program("wine", "wine"), "wineboot", "--init"], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=600, check=True)

    def stop(self):
        # Ends the processes of this private prefix only (its wineserver and what runs under it).
        subprocess.run([need_program("wineserver", "wine"), "-k"], env=self.env, capture_output=True, timeout=60)

    def run(self, *args, cwd=None):
        process = subprocess.run(["wine", self.exe, *args], cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=300)
        return Run(process.returncode, process.stdout, process.stderr)

    @property
    def log_path(self):
        """lumicrop.log under the Windows user's APPDATA (AppData\\Roaming)."""
        users = [p for p in (self.prefix / "drive_c" / "users").iterdir() if p.name != "Public"]
        assert len(users) == 1, users
        return users[0] / "AppData" / "Roaming" / "Lumicrop" / "lumicrop.log"

    def log_messages(self):
        data = self.log_path.read_bytes() if self.log_path.exists() else b""
        lines = data.splitlines(keepends=True)
        assert all(LOG_LINE.fullmatch(line) for line in lines), lines
        return [LOG_LINE.fullmatch(line).group(2).decode() for line in lines]


@pytest.fixture(scope="module")
def wine(screen):
    exe = os.environ.get("LUMICROP_WINDOWS_EXE", "")
    if not os.path.isfile(exe):
        pytest.fail(f"the Windows executable {exe!r} is missing: build it with "
                    "`cmake --preset windows && cmake --build --preset windows`")
    prefix = os.environ.get("LUMICROP_WINEPREFIX")
    if not prefix:
        pytest.fail("LUMICROP_WINEPREFIX is not set: run these tests through ctest (ctest --preset linux -L wine)")
    wine = Wine(exe, prefix, screen.display)
    wine.boot()
    try:
        yield wine
    finally:
        wine.stop()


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
