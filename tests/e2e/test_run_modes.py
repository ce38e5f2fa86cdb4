"""What the executable is, chosen by its arguments; and what it links and loads."""

import os
import re
import subprocess

import pytest
from conftest import assert_png_shows, crop, files_under
from desktop import need_program



def test_settings_without_a_display_fails_cleanly(lumicrop, tmp_path):
    # Said in one line instead of letting the toolkit abort.
    run = lumicrop.run("--settings", cwd=tmp_path, DISPLAY=None)
    assert run.status == 1 and run.stdout == b""
    assert run.stderr == b"lumicrop: settings: cannot open the X display (DISPLAY is not set)\n"
    assert lumicrop.log_messages() == ["settings failed: cannot open the X display (DISPLAY is not set)"]


@pytest.mark.parametrize("args", [[], ["--CLI", "full"], ["--cli=1"], ["--Capture", "--settings=1", " --bench"]],
                         ids=["none", "CLI", "cli=1", "near-misses"])
def test_no_mode_flag_starts_the_shell(lumicrop, tmp_path, args):
    # Only an exact flag counts; anything else is the shell. Without a display it cannot make its window:
    # it says so in the log and ends with status 0. A flag it does not know is named on standard error.
    run = lumicrop.run(*args, cwd=tmp_path, DISPLAY=None, XDG_RUNTIME_DIR=str(tmp_path))
    assert run.status == 0 and run.stdout == b""
    unknown = [a for a in args if a.startswith("-")]
    assert run.stderr.decode().splitlines() == [
        f"lumicrop: unknown option '{a}' ignored; lumicrop --help lists the modes" for a in unknown]
    assert lumicrop.log_messages() == ["create shell window failed: cannot open the X display"]


MODE_USAGE = [
    "lumicrop                 resident shell",
    "lumicrop --capture",
    "lumicrop --settings",
    "lumicrop --cli full | --cli region x,y,w,h [-o out.png]",
    "lumicrop --bench",
    "lumicrop --help, -h",
    "lumicrop --version",
]


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["--capture", "--help"], ["--cli", "full", "-h"]],
                         ids=["help", "h", "before-a-mode", "among-cli-arguments"])
def test_help_lists_every_mode(lumicrop, tmp_path, args):
    # Asked for help, the program answers and ends: it starts no mode, whatever else is on the line.
    run = lumicrop.run(*args, cwd=tmp_path, XDG_RUNTIME_DIR=str(tmp_path))
    assert (run.status, run.stderr) == (0, b"")
    text = run.stdout.decode()
    assert text.startswith("Grablet 1.10.1 by vemko\n") and text.endswith("\n") and "\r" not in text
    for usage in MODE_USAGE:
        assert any(line.strip().startswith(usage) for line in text.split("\n")), (usage, text)
    assert files_under(tmp_path) == ["home"]  # no lock, no log: nothing started


def test_version(lumicrop, tmp_path):
    run = lumicrop.run("--version", cwd=tmp_path, XDG_RUNTIME_DIR=str(tmp_path))
    assert (run.status, run.stdout, run.stderr) == (0, b"Grablet 1.10.1\n", b"")
    assert lumicrop.log_messages() == []


@pytest.mark.parametrize("args", [["--bench"], ["--capture", "full", "--bench"], ["--settings", "--bench"]],
                         ids=["bench", "capture-bench", "settings-bench"])
def test_bench_outranks_capture_and_settings(lumicrop, tmp_path, args):
    # Priority, not position, decides: the benchmark runs, and only it.
    run = lumicrop.run(*args, cwd=tmp_path, XDG_RUNTIME_DIR=str(tmp_path))
    assert run.status == 0, run
    assert re.fullmatch(rb"import=\d+\.\d{3}s grab=\d+\.\d{3}s total=\d+\.\d{3}s\n", run.stdout), run.stdout
    [line] = lumicrop.log_messages()
    assert line.startswith("bench: import="), line


@pytest.mark.parametrize("args", [["--capture"], ["--settings", "--capture"], ["--capture", "--settings"]],
                         ids=["capture", "settings-capture", "capture-settings"])
def test_capture_without_a_display_fails_cleanly(lumicrop, tmp_path, args):
    # The capture mode runs (it outranks --settings): it takes its lock, then finds no display to freeze,
    # and says so instead of letting the toolkit abort.
    run = lumicrop.run(*args, cwd=tmp_path, DISPLAY=None, XDG_RUNTIME_DIR=str(tmp_path))
    assert run.status == 1 and run.stdout == b""
    assert lumicrop.log_messages() == ["capture lock acquired",
                                       "capture grab failed: cannot open the X display (DISPLAY is not set)"]


@pytest.mark.parametrize("before, after", [
    (["--capture"], []),
    (["--settings", "--bench", "--capture"], []),
    (["region"], ["--capture"]),                      # the mode's own arguments start after "--cli"
], ids=["capture-first", "every-flag", "flags-around"])
def test_cli_wins_wherever_it_stands(screen, lumicrop, tmp_path, before, after):
    out = tmp_path / "x.png"
    run = lumicrop.run(*before, "--cli", "region", "5,6,70,80", "-o", str(out), *after)
    assert run.ok_line() == (str(out), 70, 80)
    assert_png_shows(out, crop(screen.picture, 5, 6, 70, 80))


def is_qt(library):
    return re.search(r"(^|/)libQt\d", library) is not None


def test_links_no_qt(lumicrop):
    needed = subprocess.run([need_program("readelf", "binutils"), "-d", lumicrop.exe], capture_output=True,
                            text=True, check=True).stdout
    direct = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", needed)
    assert "libxcb.so.1" in direct and not any(is_qt(lib) for lib in direct), direct
    resolved = subprocess.run(["ldd", lumicrop.exe], capture_output=True, text=True, check=True).stdout
    assert not any(is_qt(line.strip()) for line in resolved.splitlines()), resolved


def test_the_gui_module_exports_only_its_entry(lumicrop):
    module = os.path.join(os.path.dirname(lumicrop.exe), "liblumicrop-gui.so")
    table = subprocess.run([need_program("readelf", "binutils"), "--dyn-syms", "-W", module], capture_output=True,
                           text=True, check=True).stdout
    # Num: Value Size Type Bind Vis Ndx Name; defined (Ndx not UND) and visible to others (not LOCAL).
    rows = [line.split() for line in table.splitlines() if re.match(r"\s*\d+:", line)]
    exported = [row[7] for row in rows if len(row) >= 8 and row[6] != "UND" and row[4] != "LOCAL"]
    assert exported == ["lumicrop_gui_main"], exported


def test_cli_run_loads_no_qt(lumicrop, tmp_path):
    # The loader reports every library it brings in, those opened while running included.
    run = lumicrop.run("--cli", "full", "-o", str(tmp_path / "x.png"), LD_DEBUG="libs")
    assert run.stdout.startswith(b"CLI_OK ")
    loaded = re.findall(r"calling init: (\S+)", run.stderr.decode())
    assert any("libxcb.so" in lib for lib in loaded), run.stderr.decode()[-2000:]
    assert not any(is_qt(lib) for lib in loaded), loaded
    assert os.path.exists(tmp_path / "x.png")
