"""The start-up benchmark, `lumicrop --bench`, with the real executable on two monitors.

The X screen is 2880 x 1200: LEFT is 960 x 1080 at (0, 0), RIGHT, the primary, 1920 x 1080 at (960, 120).
The benchmark grabs the whole virtual screen, both monitors, not the primary one. The figures themselves are
not checked (they belong to bench/README.md): only their form, that they add up, and what is logged.
"""

import os
import re
import subprocess
from pathlib import Path

import pytest
from conftest import two_monitor_screen
from desktop import need_program

# One line ending in LF alone, as every Linux tool reads lines.
OUTPUT = re.compile(rb"import=(\d+\.\d{3})s grab=(\d+\.\d{3})s total=(\d+\.\d{3})s\n")


@pytest.fixture(scope="module")
def screen(tmp_path_factory):
    with two_monitor_screen(tmp_path_factory) as server:
        yield server


@pytest.fixture
def runtime(tmp_path):
    folder = tmp_path / "runtime"
    folder.mkdir(mode=0o700)
    return str(folder)


def bench_lines(lumicrop):
    return [m for m in lumicrop.log_messages() if m.startswith("bench")]


def figures(stdout):
    line = OUTPUT.fullmatch(stdout)
    assert line, f"not the benchmark's line: {stdout!r}"
    imported, grabbed, total = (float(v) for v in line.groups())
    # Each is rounded to a millisecond on its own: the sum may be one off.
    assert abs(imported + grabbed - total) <= 0.0015, stdout
    assert imported > 0 and grabbed > 0, stdout
    return stdout[:-1].decode()


def test_one_line_out_one_line_logged(lumicrop, runtime):
    run = lumicrop.run("--bench", XDG_RUNTIME_DIR=runtime)
    assert run.status == 0, run
    assert run.stderr == b"", run.stderr
    line = figures(run.stdout)
    # The whole virtual screen: both monitors' bounding box.
    assert bench_lines(lumicrop) == [f"bench: {line} screen=2880x1200"]


@pytest.fixture(scope="module")
def comma_locale(tmp_path_factory):
    """A German locale compiled into a folder of the test (LOCPATH): its decimal separator is a comma."""
    folder = tmp_path_factory.mktemp("locales")
    source = Path("/usr/share/i18n/locales/de_DE")
    if not source.exists():
        pytest.fail(f"{source} is missing (Debian package locales); scripts/install-deps.sh installs it")
    subprocess.run([need_program("localedef", "libc-bin"), "-i", "de_DE", "-f", "UTF-8", str(folder / "de_DE.UTF-8")],
                   check=True, capture_output=True, timeout=120)
    env = dict(LOCPATH=str(folder), LC_ALL="de_DE.UTF-8", LANG="de_DE.UTF-8")
    # The locale is in effect: the C library writes 1,5 there.
    printed = subprocess.run(["/usr/bin/printf", "%.1f", "1.5"], env=dict(os.environ, **env), capture_output=True,
                             text=True, timeout=30).stdout
    assert printed == "1,5", f"the compiled locale is not in effect: printf gave {printed!r}"
    return env


def test_figures_have_a_decimal_point_in_any_locale(lumicrop, runtime, comma_locale):
    run = lumicrop.run("--bench", XDG_RUNTIME_DIR=runtime, **comma_locale)
    assert run.status == 0, run
    line = figures(run.stdout)
    assert bench_lines(lumicrop) == [f"bench: {line} screen=2880x1200"]


def closed_stdout():
    os.close(1)


@pytest.mark.parametrize("how", ["closed", "reader-gone"])
def test_no_standard_output_still_logs_and_succeeds(lumicrop, runtime, how):
    if how == "closed":
        process = subprocess.Popen([lumicrop.exe, "--bench"], env=lumicrop.env(XDG_RUNTIME_DIR=runtime),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   preexec_fn=closed_stdout)
    else:
        read_end, write_end = os.pipe()
        os.close(read_end)  # nobody will read: a write fails with EPIPE, or SIGPIPE ends the writer
        process = subprocess.Popen([lumicrop.exe, "--bench"], env=lumicrop.env(XDG_RUNTIME_DIR=runtime),
                                   stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE)
        os.close(write_end)
    _, stderr = process.communicate(timeout=60)
    assert process.returncode == 0, (process.returncode, stderr)
    [line] = bench_lines(lumicrop)
    assert re.fullmatch(r"bench: import=\d+\.\d{3}s grab=\d+\.\d{3}s total=\d+\.\d{3}s screen=2880x1200", line), line


@pytest.mark.parametrize("env, says", [
    ({"DISPLAY": None}, b"lumicrop: bench: cannot open the screen grabber: "),
    ({"QT_QPA_PLATFORM": "no-such-platform"}, b"lumicrop: bench: the toolkit cannot start: "),
], ids=["no-display", "no-toolkit-platform"])
def test_a_toolkit_or_grabber_that_cannot_start_fails_clearly(lumicrop, runtime, env, says):
    run = lumicrop.run("--bench", XDG_RUNTIME_DIR=runtime, **env)
    assert run.status == 1, run
    assert run.stdout == b"", run.stdout
    failure = [line for line in run.stderr.splitlines() if line.startswith(b"lumicrop: ")]
    assert len(failure) == 1 and failure[0].startswith(says) and len(failure[0]) > len(says) + 5, run.stderr
    messages = lumicrop.log_messages()
    assert not any(m.startswith("bench: ") for m in messages), messages
    said = failure[0][len(b"lumicrop: bench: "):].decode()
    assert [m for m in messages if m.startswith("bench failed: ")] == ["bench failed: " + said]
