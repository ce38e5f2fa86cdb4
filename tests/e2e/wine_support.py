"""The Windows build under Wine: a prefix of the build tree's own, runs of the executable in it, and its log.

Wine shows the X screen as the Windows desktop, and its windows are ordinary X windows, so the suites drive
them with xdotool and read what they paint like any other.
"""

import os
import subprocess
from pathlib import Path

import pytest
from conftest import WINDOWS_LINE_END, WINDOWS_LOG_LINE, Run
from desktop import need_program

# A font with Chinese glyphs inside the prefix, so that the program's Chinese texts render as glyphs.
CJK_FONT = Path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")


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
        """Creates or updates the prefix, and waits until it is ready; gives it the Chinese font."""
        subprocess.run([need_program("wine", "wine"), "wineboot", "--init"], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=600, check=True)
        if not CJK_FONT.is_file():
            pytest.fail(f"{CJK_FONT} is missing (Debian package fonts-wqy-microhei)")
        fonts = self.prefix / "drive_c" / "windows" / "Fonts"
        fonts.mkdir(parents=True, exist_ok=True)
        link = fonts / CJK_FONT.name
        if not link.exists():
            link.symlink_to(CJK_FONT)
        # Wine's own dialogs (the save dialog) draw with Tahoma: let it fall back to the Chinese font.
        subprocess.run(["wine", "reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink",
                        "/v", "Tahoma", "/t", "REG_MULTI_SZ", "/d", f"{CJK_FONT.name},WenQuanYi Micro Hei", "/f"],
                       env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120, check=True)

    def start(self, *args, cwd=None):
        """Starts the program without pipes: Wine's own helper processes would inherit them and keep them open."""
        return subprocess.Popen(["wine", self.exe, *args], cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        # Ends the processes of this private prefix only (its wineserver and what runs under it).
        subprocess.run([need_program("wineserver", "wine"), "-k"], env=self.env, capture_output=True, timeout=60)

    def run(self, *args, cwd=None):
        process = subprocess.run(["wine", self.exe, *args], cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=300)
        return Run(process.returncode, process.stdout, process.stderr, WINDOWS_LINE_END)

    @property
    def log_path(self):
        """lumicrop.log under the Windows user's APPDATA (AppData\\Roaming)."""
        users = [p for p in (self.prefix / "drive_c" / "users").iterdir() if p.name != "Public"]
        assert len(users) == 1, users
        return users[0] / "AppData" / "Roaming" / "Lumicrop" / "lumicrop.log"

    def log_messages(self):
        data = self.log_path.read_bytes() if self.log_path.exists() else b""
        lines = data.splitlines(keepends=True)
        assert all(WINDOWS_LOG_LINE.fullmatch(line) for line in lines), lines
        return [WINDOWS_LOG_LINE.fullmatch(line).group(2).decode() for line in lines]


@pytest.fixture(scope="module")
def wine(screen):
    exe = os.environ.get("LUMICROP_WINDOWS_EXE", "")
    if not os.path.isfile(exe):
        pytest.fail(f"the Windows executable {exe!r} is missing: build it with "
                    "`cmake --preset windows && cmake --build --preset windows`")
    prefix = os.environ.get("LUMICROP_WINEPREFIX")
    if not prefix:
        pytest.fail("LUMICROP_WINEPREFIX is not set: run these tests through ctest (ctest --preset linux-wine)")
    wine = Wine(exe, prefix, screen.display)
    wine.boot()
    try:
        yield wine
    finally:
        wine.stop()
