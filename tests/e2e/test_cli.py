"""The command-line capture (--cli) on a 1920 x 1080 X server that shows the position picture."""

import os
import re
from datetime import datetime
from pathlib import Path

import pytest
from conftest import USAGE, Run, assert_png_shows, crop, files_under, unused_display


def test_full_writes_the_screen(screen, lumicrop, tmp_path):
    out = tmp_path / "full.png"
    run = lumicrop.run("--cli", "full", "-o", str(out))
    assert run.ok_line() == (str(out), 1920, 1080)
    assert run.stderr == b""
    assert_png_shows(out, screen.picture)
    assert lumicrop.log_messages() == [f"cli: full -> {out} (1920x1080)"]


def test_full_without_shared_memory(screen, lumicrop, tmp_path):
    # LUMICROP_NO_SHM makes the grabber use plain GetImage requests, as on a remote display.
    out = tmp_path / "plain.png"
    assert lumicrop.run("--cli", "full", "-o", str(out), LUMICROP_NO_SHM="1").ok_line() == (str(out), 1920, 1080)
    assert_png_shows(out, screen.picture)


@pytest.mark.parametrize("region, rect", [
    ("100,100,50,50", (100, 100, 50, 50)),
    ("1900,100,50,50", (1900, 100, 20, 50)),      # too wide: cut at the right edge
    ("5000,5000,10,10", (1912, 1072, 8, 8)),      # off the screen: moved in, at least 8 x 8
    ("-20,-20,100,100", (0, 0, 100, 100)),        # above and left: moved to the corner
    ("10,10,0,-5", (10, 10, 8, 8)),               # empty or negative size: 8 x 8
    ("0,0,99999,99999", (0, 0, 1920, 1080)),
    (" 7 , +3,\t1913,8 ", (7, 3, 1913, 8)),       # blanks and signs around the numbers
], ids=["inside", "right-edge", "off-screen", "negative-origin", "empty-size", "oversized", "blanks"])
def test_region_is_clamped_into_the_monitor(screen, lumicrop, tmp_path, region, rect):
    out = tmp_path / "region.png"
    run = lumicrop.run("--cli", "region", region, "-o", str(out))
    assert run.ok_line() == (str(out), rect[2], rect[3])
    assert_png_shows(out, crop(screen.picture, *rect))
    assert lumicrop.log_messages() == [f"cli: region -> {out} ({rect[2]}x{rect[3]})"]


def test_default_path_is_on_the_desktop(screen, lumicrop):
    desktop = lumicrop.home / "Desktop"
    assert not desktop.exists()
    before = datetime.now().replace(microsecond=0)
    run = lumicrop.run("--cli", "full")
    after = datetime.now()
    path, w, h = run.ok_line()
    assert (w, h) == (1920, 1080)
    name = re.fullmatch(re.escape(str(desktop)) + r"/截图_(\d{8}_\d{6})\.png", path)
    assert name, path
    assert before <= datetime.strptime(name.group(1), "%Y%m%d_%H%M%S") <= after
    assert files_under(desktop) == [Path(path).name]
    assert_png_shows(path, screen.picture)
    assert lumicrop.log_messages() == [f"cli: full -> {path} (1920x1080)"]


def test_default_names_taken_in_the_same_second_get_a_number(screen, lumicrop):
    # Four at once, as a script in a loop would: every picture is kept, under the name of its second and
    # the first number free for it ("_2", "_3", ... after the plain name).
    processes = [lumicrop.start("--cli", "region", f"{i * 10},0,64,64") for i in range(4)]
    written = {}
    for i, process in enumerate(processes):
        stdout, stderr = process.communicate(timeout=60)
        run = Run(process.returncode, stdout, stderr)
        path, _, _ = run.ok_line()
        written[path] = i
    desktop = lumicrop.home / "Desktop"
    assert sorted(str(desktop / name) for name in files_under(desktop)) == sorted(written)
    by_second = {}
    for path in written:
        name = re.fullmatch(re.escape(str(desktop)) + r"/截图_(\d{8}_\d{6})(?:_(\d+))?\.png", path)
        assert name, path
        by_second.setdefault(name.group(1), []).append(int(name.group(2) or 1))
    for numbers in by_second.values():
        assert sorted(numbers) == list(range(1, len(numbers) + 1)), by_second
    for path, i in written.items():  # each name holds its own run's picture
        assert_png_shows(path, crop(screen.picture, i * 10, 0, 64, 64))
    assert sorted(lumicrop.log_messages()) == sorted(f"cli: region -> {path} (64x64)" for path in written)


@pytest.mark.parametrize("output, written", [
    ("a/b/c/shot.png", "a/b/c/shot.png"),            # missing folders are created
    ("my shots/a b.png", "my shots/a b.png"),        # blanks: printed as they are, unquoted
    ("shot.png", "shot.png"),                        # no folder part: the current directory
    ("./x/../y.png", "y.png"),
], ids=["nested", "blanks", "bare-name", "dots"])
def test_relative_output_path(screen, lumicrop, tmp_path, output, written):
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    run = lumicrop.run("--cli", "region", "100,200,300,40", "-o", output, cwd=cwd)
    assert run.ok_line() == (output, 300, 40)
    assert_png_shows(cwd / written, crop(screen.picture, 100, 200, 300, 40))
    assert lumicrop.log_messages() == [f"cli: region -> {output} (300x40)"]


def test_absolute_path_with_blanks_and_missing_folders(lumicrop, tmp_path):
    out = tmp_path / "new folder" / "deeper still" / "screen shot.png"
    run = lumicrop.run("--cli", "full", "-o", str(out))
    assert run.stdout == f"CLI_OK {out} 1920x1080\n".encode()  # LF alone, as Linux tools read lines
    assert files_under(tmp_path / "new folder") == ["deeper still", "deeper still/screen shot.png"]


def test_existing_file_is_replaced_only_on_success(screen, lumicrop, tmp_path):
    out = tmp_path / "out" / "shot.png"
    out.parent.mkdir()
    out.write_bytes(b"previous content")
    lumicrop.run("--cli", "region", "a,b,c,d", "-o", str(out)).error_text()
    lumicrop.run("--cli", "full", "-o", str(out), DISPLAY=unused_display()).error_text()
    assert out.read_bytes() == b"previous content"
    lumicrop.run("--cli", "region", "0,0,64,64", "-o", str(out)).ok_line()
    assert_png_shows(out, crop(screen.picture, 0, 0, 64, 64))
    assert files_under(out.parent) == ["shot.png"]


@pytest.mark.parametrize("existing, umask, mode", [
    (0o600, "022", 0o600),
    (0o640, "022", 0o640),
    (None, "022", 0o644),  # a new file: 0666 less the umask
    (None, "077", 0o600),
    ("default", "027", 0o640),  # the default name on the desktop
], ids=["private", "group", "new", "new-private-umask", "default-name"])
def test_permissions_of_the_picture(screen, lumicrop, tmp_path, existing, umask, mode):
    # A picture written over a file the user keeps private must not come out readable by everyone.
    out = tmp_path / "shot.png"
    if isinstance(existing, int):
        out.write_bytes(b"previous content")
        out.chmod(existing)
    args = ["-o", str(out)] if existing != "default" else []
    run = lumicrop.run("--cli", "region", "0,0,64,64", *args, prefix=["sh", "-c", f'umask {umask}; exec "$0" "$@"'])
    path = Path(run.ok_line()[0])
    assert_png_shows(path, crop(screen.picture, 0, 0, 64, 64))
    assert path.stat().st_mode & 0o777 == mode


def test_a_read_only_file_is_not_replaced(screen, lumicrop, tmp_path):
    out = tmp_path / "out" / "shot.png"
    out.parent.mkdir()
    out.write_bytes(b"previous content")
    out.chmod(0o444)
    assert lumicrop.run("--cli", "full", "-o", str(out)).error_text() == f"cannot write {out}: the file is read-only"
    assert out.read_bytes() == b"previous content"
    assert files_under(out.parent) == ["shot.png"]


@pytest.mark.parametrize("args", [
    ["--cli"],
    ["--cli", "FULL"],
    ["--cli", "Region", "1,2,3,4"],
    ["--cli", "-o", "x.png", "full"],        # "-o" first is taken for the mode
    ["full", "--cli"],                       # the mode comes after "--cli"
    ["--cli", "full", "extra"],
    ["--cli", "full", "-o"],                 # "-o" without its path
    ["--cli", "full", "-o", ""],
    ["--cli", "full", "-o", "a.png", "-o", "b.png"],
    ["--cli", "full", "-o", "a.png", "extra"],
    ["--cli", "region"],                     # no rectangle
    ["--cli", "region", "-o", "x.png", "1,2,3,4"],  # the rectangle's place is taken by "-o"
    ["--cli", "region", "1,2,3,4", "5,6,7,8"],
], ids=["nothing", "capitals", "region-capital", "o-first", "mode-before-flag", "extra-word", "o-last",
        "o-empty", "o-twice", "word-after-path", "region-missing", "region-after-o", "two-regions"])
def test_usage_error(lumicrop, tmp_path, args):
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    run = lumicrop.run(*args, cwd=cwd)
    assert (run.status, run.stdout, run.stderr) == (2, USAGE, b"")
    assert files_under(cwd) == [] and files_under(lumicrop.home) == []
    assert not lumicrop.log_path.exists()


@pytest.mark.parametrize("name", ["x.jpg", "x", "x.png.txt"], ids=["jpg", "no-extension", "png-inside"])
def test_output_that_is_not_a_png_name_is_refused(lumicrop, tmp_path, name):
    # The picture is PNG: written under another name it would be a file that lies about its kind.
    out = tmp_path / "out" / name
    run = lumicrop.run("--cli", "full", "-o", str(out), cwd=tmp_path)
    description = run.error_text()
    assert description == f"cannot write {out}: the picture is written as PNG, so the name must end in .png"
    assert lumicrop.log_messages() == [f"cli error: {description}"]
    assert not (tmp_path / "out").exists()


def test_png_name_in_capitals(screen, lumicrop, tmp_path):
    out = tmp_path / "SHOT.PNG"
    assert lumicrop.run("--cli", "region", "0,0,32,32", "-o", str(out)).ok_line() == (str(out), 32, 32)
    assert_png_shows(out, crop(screen.picture, 0, 0, 32, 32))


def read_only_folder(tmp_path):
    folder = tmp_path / "read-only"
    folder.mkdir()
    folder.chmod(0o555)
    return folder / "sub" / "x.png"


def parent_is_a_file(tmp_path):
    (tmp_path / "a-file").write_text("in the way")
    return tmp_path / "a-file" / "x.png"


def target_is_a_folder(tmp_path):
    # The picture is written in full to a temporary file and only the final rename fails.
    (tmp_path / "taken" / "x.png").mkdir(parents=True)
    (tmp_path / "taken" / "x.png" / "keep").write_text("kept")
    return tmp_path / "taken" / "x.png"


# Root ignores permission bits; without the capability to override them it sees the read-only folder.
NO_OVERRIDE = ["setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search", "--"]


@pytest.mark.parametrize("args, env", [
    (["region", "1,2,3"], {}),
    (["region", "a,b,c,d"], {}),
    (["region", "1,2,3,4,5"], {}),
    (["full"], {"DISPLAY": None}),
    (["full"], {"DISPLAY": "<unused>"}),
    (["region", "0,0,10,10"], {"DISPLAY": "<unused>"}),
], ids=["three-numbers", "letters", "five-numbers", "no-display", "display-absent", "region-display-absent"])
def test_bad_input_fails_cleanly(lumicrop, tmp_path, args, env):
    out = tmp_path / "out" / "x.png"
    env = {k: unused_display() if v == "<unused>" else v for k, v in env.items()}
    run = lumicrop.run("--cli", *args, "-o", str(out), cwd=tmp_path, **env)
    description = run.error_text()
    assert lumicrop.log_messages() == [f"cli error: {description}"]
    assert files_under(tmp_path) == sorted(["config", "config/Lumicrop", "config/Lumicrop/lumicrop.log", "home"])


def new_folders(tmp_path):
    return tmp_path / "new" / "folders" / "x.png"


# The limit makes a write fail half-way through the picture, as a full disk does; its signal must not
# end the process before it has cleaned up.
FILE_SIZE_LIMIT = ["prlimit", "--fsize=4096", "--"]


@pytest.mark.parametrize("make_target, limit", [
    (read_only_folder, []),
    (parent_is_a_file, []),
    (target_is_a_folder, []),
    (new_folders, FILE_SIZE_LIMIT),
    (target_is_a_folder, FILE_SIZE_LIMIT),
], ids=["folder-cannot-be-made", "parent-is-a-file", "target-is-a-folder", "file-size-limit",
        "file-size-limit-existing-folder"])
def test_unwritable_output_fails_cleanly(lumicrop, tmp_path, make_target, limit):
    work = tmp_path / "work"
    work.mkdir()
    out = make_target(work)
    before = files_under(work)
    prefix = (NO_OVERRIDE if os.geteuid() == 0 else []) + limit
    run = lumicrop.run("--cli", "full", "-o", str(out), prefix=prefix)
    description = run.error_text()
    assert lumicrop.log_messages() == [f"cli error: {description}"]
    assert files_under(work) == before  # no picture, no temporary file, no new folder
    # The message speaks of what the user asked for, never of the hidden temporary file.
    assert ".lumicrop-" not in description
    if limit:
        assert description == f"cannot write {out}: File too large"


@pytest.mark.parametrize("output, home", [
    ("evil\nCLI_ERR fake.png", None),
    ("a\rb.png", None),
    ("dir\r\nname/x.png", None),
    (None, "home\nCLI_OK forged"),  # the default path, under a home folder with a line break
], ids=["lf-in-name", "cr-in-name", "crlf-in-folder", "home"])
def test_a_path_with_a_line_break_is_refused(lumicrop, tmp_path, output, home):
    # A script reads one answer line and the log has one line per event: a line break in the path would
    # split both, so that a success could read as a failure (or the other way round).
    work = tmp_path / "work"
    work.mkdir()
    env = {}
    if home is not None:
        (work / home).mkdir()
        env["HOME"] = str(work / home)
    before = files_under(work)
    run = lumicrop.run("--cli", "region", "0,0,64,64", *(["-o", output] if output else []), cwd=work, **env)
    description = run.error_text()  # one line, status 1
    path = output if output else str(work / home / "Desktop")
    assert description.startswith(f"cannot write {path}".replace("\r", " ").replace("\n", " ")), description
    assert lumicrop.log_messages() == [f"cli error: {description}"]  # every log line whole
    assert files_under(work) == before


def test_runs_at_the_same_time(screen, lumicrop, tmp_path):
    outs = [tmp_path / f"shot{i}.png" for i in range(8)]
    processes = [lumicrop.start("--cli", "full", "-o", str(out)) for out in outs]
    for out, process in zip(outs, processes):
        stdout, _ = process.communicate(timeout=60)
        assert (process.returncode, stdout) == (0, f"CLI_OK {out} 1920x1080\n".encode())
    for out in outs:
        assert_png_shows(out, screen.picture)
    # Every process appended its line whole.
    assert sorted(lumicrop.log_messages()) == sorted(f"cli: full -> {out} (1920x1080)" for out in outs)

