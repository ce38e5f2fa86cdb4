"""The Debian package as a user gets it: made by CPack from this build, checked by lintian, desktop-file-validate
and appstreamcli, installed into this machine with dpkg over an earlier version, run from /usr/bin on a private
Xvfb, installed a second time over itself, and removed again without a file left behind.

The package goes into the real system, so the suite needs root (CI runs as root), and it refuses to touch a
grablet package that is already installed. Whatever happens, what it installed is purged at the end.
"""

import fcntl
import os
import re
import subprocess
from contextlib import contextmanager
from pathlib import Path

import pytest
from conftest import Lumicrop, assert_png_shows
from desktop import need_program
from package_support import env_path, expected_version
from PIL import Image
from test_settings import SettingsWindow, save_with_new_hotkey

PACKAGE = "grablet"
APP_ID = "io.github.vemko.Grablet"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)



def app_dir():
    """Where the executable, its GUI module and icon.ico are installed (/usr/lib/<multiarch>/lumicrop)."""
    return env_path("LUMICROP_INSTALLED_APP_DIR")


def expected_files():
    """Every file, link and folder the package holds besides the folders of the system it fills (./usr/bin and
    the like); a file more or less is a change to review."""
    app = f".{app_dir()}"
    return {
        "./usr/bin/lumicrop",
        f"{app}/",
        f"{app}/icon.ico",
        f"{app}/liblumicrop-gui.so",
        f"{app}/lumicrop",
        f"./usr/share/applications/{APP_ID}.desktop",
        f"./usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
        *(f"./usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in ICON_SIZES),
        f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
        "./usr/share/man/man1/lumicrop.1.gz",
        "./usr/share/doc/grablet/",
        "./usr/share/doc/grablet/changelog.gz",
        "./usr/share/doc/grablet/copyright",
    }


def run(*args, check=True, timeout=300, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        pytest.fail(f"{' '.join(map(str, args))} ended with {result.returncode}:\n{result.stdout}\n{result.stderr}")
    return result


def make_deb(out, *settings):
    """A package made by cpack from this build into `out`; `settings` are cpack's -D options."""
    build = env_path("LUMICROP_BUILD_DIR")
    run(need_program("cpack", "cmake"), "--config", str(build / "CPackConfig.cmake"), "-G", "DEB", "-B", str(out),
        *(a for s in settings for a in ("-D", s)), timeout=600)
    debs = list(out.glob("*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    return make_deb(tmp_path_factory.mktemp("cpack"))


@pytest.fixture(scope="module")
def older_deb(tmp_path_factory):
    """The same files as an earlier version (0.9.0), to upgrade from."""
    return make_deb(tmp_path_factory.mktemp("cpack-older"), "CPACK_PACKAGE_VERSION=0.9.0")


@pytest.fixture(scope="module")
def unpacked(deb, tmp_path_factory):
    folder = tmp_path_factory.mktemp("unpacked")
    run(need_program("dpkg-deb", "dpkg"), "-x", str(deb), str(folder))
    return folder


def listing(deb):
    """{path: link target or ""} of the package's files, links and folders, from dpkg-deb -c."""
    entries = {}
    for line in run("dpkg-deb", "-c", str(deb)).stdout.splitlines():
        # drwxr-xr-x root/root         0 2026-12-16 01:20 ./usr/bin/ [-> target]
        _mode, owner, _size, _date, _time, rest = line.split(None, 5)
        assert owner == "root/root", line
        path, _, target = rest.partition(" -> ")
        entries[path] = target
    return entries


def test_version_name_and_dependencies(deb):
    version = expected_version()
    arch = run("dpkg", "--print-architecture").stdout.strip()
    assert deb.name == f"{PACKAGE}_{version}_{arch}.deb"
    fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", str(deb)).stdout, re.M))
    assert (fields["Package"], fields["Version"], fields["Architecture"]) == (PACKAGE, version, arch)
    # From the libraries the executable and the module link (dpkg-shlibdeps), not a hand-written list.
    depends = {d.split()[0] for d in fields["Depends"].split(", ")}
    assert {"libc6", "libstdc++6", "libxcb1", "libxcb-shm0", "libxcb-randr0", "libsystemd0", "zlib1g",
            "libqt6core6", "libqt6gui6", "libqt6widgets6"} <= depends, fields["Depends"]
    # The changelog names the same version.
    changelog = run("sh", "-c", f"dpkg-deb --fsys-tarfile '{deb}' | tar -xOf - ./usr/share/doc/{PACKAGE}/changelog.gz"
                    " | gzip -dc").stdout
    assert changelog.startswith(f"{PACKAGE} ({version}) unstable; urgency=medium\n"), changelog


# The version rule on made-up trees: (what is done to a fresh checkout with one committed file, version).
VERSION_CASES = [
    ("nothing", "1.2.3"),
    ("a file git does not track", "1.2.3"),
    ("the committed file changed", "1.2.3+dirty"),
    ("a new file added to the index", "1.2.3+dirty"),
    ("no checkout at all", "1.2.3"),
]


@pytest.mark.parametrize("change, version", VERSION_CASES)
def test_a_tree_with_uncommitted_changes_says_so(tmp_path, change, version):
    git = [need_program("git", "git"), "-C", str(tmp_path), "-c", "user.name=t", "-c", "user.email=t@example.org"]
    (tmp_path / "a.txt").write_text("a\n")
    if change != "no checkout at all":
        run(*git, "init", "-q")
        run(*git, "add", "a.txt")
        run(*git, "commit", "-q", "-m", "a")
    if change == "a file git does not track":
        (tmp_path / "b.txt").write_text("b\n")
    elif change == "the committed file changed":
        (tmp_path / "a.txt").write_text("changed\n")
    elif change == "a new file added to the index":
        (tmp_path / "b.txt").write_text("b\n")
        run(*git, "add", "b.txt")
    module = env_path("LUMICROP_SOURCE_DIR") / "cmake" / "PackageVersion.cmake"
    script = tmp_path.parent / f"{tmp_path.name}.cmake"
    script.write_text(f'include("{module}")\nlumicrop_package_version("{tmp_path}" 1.2.3 v)\nmessage("${{v}}")\n')
    assert run(need_program("cmake", "cmake"), "-P", str(script)).stderr == version + "\n"


def test_contents(deb):
    entries = listing(deb)
    folders = {p for p in entries if p.endswith("/")}
    files = expected_files()
    assert set(entries) - folders | (folders & files) == files
    # The link keeps the executable beside its module: /proc/self/exe names the real file.
    assert entries["./usr/bin/lumicrop"] == os.path.relpath(app_dir() / "lumicrop", "/usr/bin")
    # No maintainer scripts: the icon cache and the menu are updated by the triggers of the packages that own
    # them, and the private folder needs no ldconfig.
    control = run("dpkg-deb", "-I", str(deb)).stdout
    assert not re.search(r"\b(preinst|postinst|prerm|postrm)\b", control), control


def test_lintian(deb):
    lintian = run(need_program("lintian", "lintian"), "--fail-on", "error,warning", "--display-info", str(deb),
                  check=False, timeout=600)
    print(lintian.stdout)
    assert lintian.returncode == 0, lintian.stdout + lintian.stderr


def test_menu_entry_metainfo_and_icons(unpacked):
    entry = unpacked / f"usr/share/applications/{APP_ID}.desktop"
    validate = run(need_program("desktop-file-validate", "desktop-file-utils"), str(entry), check=False)
    assert validate.returncode == 0 and not validate.stdout.strip(), validate.stdout + validate.stderr
    text = entry.read_text()
    for line in ("Name=Grablet", "Exec=lumicrop", f"Icon={APP_ID}"):
        assert f"\n{line}\n" in text, text
    metainfo = unpacked / f"usr/share/metainfo/{APP_ID}.metainfo.xml"
    validate = run(need_program("appstreamcli", "appstream"), "validate", "--no-net", str(metainfo),
                   check=False)
    assert validate.returncode == 0, validate.stdout + validate.stderr
    for size in ICON_SIZES:
        with Image.open(unpacked / f"usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png") as icon:
            assert (icon.size, icon.mode) == ((size, size), "RGBA")


# --- Installed into the machine ------------------------------------------------------------------------------

@contextmanager
def dpkg_lock():
    """Holds the package managers' lock while dpkg runs, waiting for one that runs now (apt on this machine);
    dpkg is told that its front end holds it."""
    with open("/var/lib/dpkg/lock-frontend", "w") as lock:
        fcntl.lockf(lock, fcntl.LOCK_EX)
        yield dict(os.environ, DPKG_FRONTEND_LOCKED="1", DEBIAN_FRONTEND="noninteractive")


def dpkg(*args, check=True):
    with dpkg_lock() as env:
        return run(need_program("dpkg", "dpkg"), *args, check=check, env=env, timeout=600)


def installed_version():
    status = run("dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", PACKAGE, check=False)
    if status.returncode != 0 or status.stdout.split()[0] == "not-installed":
        return None
    return status.stdout


def snapshot(entries):
    """For every path the package holds: whether it exists, and for each folder, what it contains."""
    state = {}
    for path in entries:
        real = Path(path[1:])
        if real.is_dir() and not real.is_symlink():
            state[path] = sorted(os.listdir(real))
        else:
            state[path] = real.exists() or real.is_symlink()
    return state


@pytest.fixture(scope="module")
def system(deb):
    """The machine before the package is installed; purges the package at the end, whatever happened."""
    if os.geteuid() != 0:
        pytest.fail("installing the package into the machine needs root (CI runs as root)")
    if installed_version():
        pytest.fail(f"{PACKAGE} is installed on this machine already ({installed_version()}); "
                    f"this suite installs and removes it: remove it first (dpkg --purge {PACKAGE})")
    entries = listing(deb)
    before = snapshot(entries)
    try:
        yield entries, before
    finally:
        if installed_version():
            dpkg("--purge", PACKAGE, check=False)


def installed_files():
    return sorted(run("dpkg-query", "-L", PACKAGE).stdout.splitlines())


def test_install_upgrade_run_reinstall_remove(deb, older_deb, system, screen, tmp_path):
    entries, before = system
    assert set(listing(older_deb)) == set(entries)
    # An earlier version first, then this one over it: dpkg's upgrade from one version to the next.
    dpkg("-i", str(older_deb))
    older = expected_version().replace(os.environ["LUMICROP_PROJECT_VERSION"], "0.9.0")  # dirty like this one
    assert installed_version() == f"installed {older}"
    files = installed_files()
    dpkg("-i", str(deb))
    assert installed_version() == f"installed {expected_version()}"
    assert installed_files() == files

    # The command line, as installed: the primary monitor, pixel for pixel.
    lumicrop = Lumicrop("/usr/bin/lumicrop", screen.display, tmp_path)
    out = tmp_path / "full.png"
    assert lumicrop.run("--cli", "full", "-o", str(out)).ok_line() == (str(out), 1920, 1080)
    assert_png_shows(out, screen.picture)
    # The benchmark loads the GUI module, which the executable finds beside its real file through the link.
    bench = lumicrop.run("--bench")
    assert bench.status == 0 and re.fullmatch(rb"import=\d+\.\d+s grab=\d+\.\d+s total=\d+\.\d+s\n",
                                              bench.stdout), bench

    # Autostart switched on in the settings window: the entry runs the installed executable.
    window = SettingsWindow(lumicrop, {})
    try:
        save_with_new_hotkey(window, "alt+F5", tick_autostart=True)
    finally:
        window.stop()
    autostart = lumicrop.config / "autostart" / "lumicrop.desktop"
    assert f'Exec="{app_dir() / "lumicrop"}"\n' in autostart.read_text()
    assert os.path.samefile(app_dir() / "lumicrop", "/usr/bin/lumicrop")
    validate = run("desktop-file-validate", str(autostart), check=False)
    assert validate.returncode == 0 and not validate.stdout.strip(), validate.stdout

    # The same package a second time over itself: dpkg's upgrade path again, the same files in place.
    dpkg("-i", str(deb))
    assert installed_version() == f"installed {expected_version()}"
    assert installed_files() == files
    assert all(Path(f).exists() or Path(f).is_symlink() for f in files)
    assert lumicrop.run("--cli", "full", "-o", str(out)).ok_line() == (str(out), 1920, 1080)

    # Removed and purged: every path of the package is as it was before, and every folder holds what it held.
    dpkg("--purge", PACKAGE)
    assert installed_version() is None
    assert snapshot(entries) == before
    assert not list(Path("/var/lib/dpkg/info").glob(f"{PACKAGE}.*"))
