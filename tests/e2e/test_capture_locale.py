"""Numbers in log lines and output lines do not depend on the user's locale. The toolkit switches the C
library to the user's locale when it starts, so a capture under a locale with a decimal comma (German) would
write "scale=(2,0000,2,0000)" if any of its lines were formatted by the C library. The same capture, and the
same command-line capture, are run under C.UTF-8 and under de_DE.UTF-8 and must write the very same lines.

The German locale is compiled into the test's own folder with localedef (Debian's `locales` package holds
its source) and used through LOCPATH, so the test needs no root and no locale installed system-wide.
"""

import os
import subprocess
from pathlib import Path

import pytest
from capture_support import Capture, clipboard_png, crop_rect, selection, visible_windows, xdotool
from conftest import Lumicrop, assert_png_shows, crop, executable
from desktop import need_program, poll_until

GERMAN = "de_DE.UTF-8"
REFERENCE = "C.UTF-8"
CAPTURE_LINE = "capture: phys=1920x1080 logical=(0,0) 960x540 scale=(2.0000,2.0000)"
DRAG = ((401, 201), (700, 400), (1001, 601))


@pytest.fixture(scope="module")
def german_locale(tmp_path_factory):
    """The environment that puts a process in the German locale; checked to give a decimal comma."""
    folder = tmp_path_factory.mktemp("locales")
    source = "/usr/share/i18n/locales/de_DE"
    if not os.path.exists(source):
        pytest.fail(f"{source} is missing (Debian package locales); scripts/install-deps.sh installs it")
    # localedef ends with status 1 when it only warned; whether the locale works is checked below.
    built = subprocess.run([need_program("localedef", "libc-bin"), "-i", "de_DE", "-f", "UTF-8",
                            str(folder / GERMAN)], capture_output=True, text=True, timeout=300)
    env = {"LOCPATH": str(folder), "LC_ALL": GERMAN, "LANG": GERMAN, "LANGUAGE": None}
    probe = subprocess.run(
        ["/usr/bin/python3", "-c",
         "import locale; locale.setlocale(locale.LC_ALL, ''); print(locale.localeconv()['decimal_point'])"],
        env=environment(env), capture_output=True, text=True, timeout=60)
    if probe.returncode != 0 or probe.stdout.strip() != ",":
        pytest.fail(f"the German locale does not work: localedef said {built.stdout}{built.stderr}; "
                    f"the probe said {probe.stdout!r} {probe.stderr!r}")
    return env


def environment(changes):
    env = dict(os.environ)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


class LocaleLumicrop(Lumicrop):
    """The executable run in a given locale (the variables of `locale_env`, None removing one)."""

    def __init__(self, display, root, locale_env):
        root.mkdir()
        super().__init__(executable(), display, root)
        self.locale_env = locale_env

    def env(self, **changes):
        return super().env(**{**self.locale_env, **changes})


def locales(german_locale):
    return {"reference": {"LC_ALL": REFERENCE, "LANG": REFERENCE, "LANGUAGE": None, "LOCPATH": None},
            "german": german_locale}


def copy_in_locale(screen, root, locale_env):
    """One capture in that locale: drag, Enter. Returns its log messages and checks what was copied."""
    lumicrop = LocaleLumicrop(screen.display, root, locale_env)
    capture = Capture(lumicrop, root / "capture")
    try:
        capture.wait_ready()
        capture.drag(*DRAG)
        capture.key("Return")
        assert capture.wait_exit() == 0, capture.stderr
    finally:
        capture.stop()
    rect = crop_rect(selection(DRAG[0], DRAG[-1]), (1920, 1080))
    assert_png_shows(clipboard_png(screen.display, root / "clipboard.png"), crop(screen.picture, *rect))
    return capture.log()


def test_capture_log_lines_are_the_same_in_every_locale(screen, german_locale, tmp_path):
    messages = {name: copy_in_locale(screen, tmp_path / name, env)
                for name, env in locales(german_locale).items()}
    assert CAPTURE_LINE in messages["reference"], messages["reference"]
    assert any(m.startswith("copy: ") and " dpr=2.00 " in m for m in messages["reference"]), messages["reference"]
    assert messages["german"] == messages["reference"]


def test_command_line_output_and_log_are_the_same_in_every_locale(screen, german_locale, tmp_path):
    results = {}
    for name, env in locales(german_locale).items():
        lumicrop = LocaleLumicrop(screen.display, tmp_path / name, env)
        run = lumicrop.run("--cli", "region", "100,100,50,50", "-o", "out.png", cwd=lumicrop.home)
        path, w, h = run.ok_line()
        assert (path, w, h) == ("out.png", 50, 50)
        results[name] = (run.stdout, lumicrop.log_messages())
    assert results["german"] == results["reference"]
    assert results["reference"][1] == ["cli: region -> out.png (50x50)"]


def test_the_save_dialog_speaks_the_users_language(screen, tmp_path):
    # Under a Chinese locale the toolkit's own labels of the dialog are Chinese, beside the Chinese title and
    # filter names: its translation file is mapped into the process. Opening the dialog makes no folder.
    chinese = {"LANG": "zh_CN.UTF-8", "LC_ALL": None, "LC_MESSAGES": None, "LANGUAGE": None, "LOCPATH": None}
    lumicrop = LocaleLumicrop(screen.display, tmp_path / "chinese", chinese)
    capture = Capture(lumicrop, tmp_path / "chinese" / "capture")
    try:
        capture.wait_ready()
        capture.drag(*DRAG)
        capture.key("ctrl+s")
        # Under this locale the toolkit writes the plain WM_NAME as UTF-8 bytes labelled Latin-1, which
        # `xdotool search --name` cannot match: the dialog is found by its window name as read back.
        poll_until(lambda: [w for w in visible_windows(screen.display, "--classname", "lumicrop")
                                  if xdotool(screen.display, "getwindowname", str(w)).stdout.strip() == "保存截图"],
                         "the save dialog", watch=capture)
        maps = open(f"/proc/{capture.process.pid}/maps").read()
        assert "qtbase_zh_CN.qm" in maps, "the toolkit's Chinese texts are not loaded"
        folder = Path(os.environ.get("LUMICROP_SCREENSHOTS") or tmp_path)
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run([need_program("import", "imagemagick"), "-window", "root", str(folder / "save-dialog-zh.png")],
                       env=dict(os.environ, DISPLAY=screen.display), check=True, timeout=60)
        assert not (lumicrop.home / "Pictures").exists(), "opening the dialog made the save folder"
        capture.key("Escape")
        poll_until(lambda: capture.shown(capture.overlay), "the overlay to come back", watch=capture)
        capture.key("Escape")
        assert capture.wait_exit() == 0, capture.stderr
    finally:
        capture.stop()
