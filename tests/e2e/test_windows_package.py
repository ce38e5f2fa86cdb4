"""The Windows deliverable as scripts/package-windows.sh makes it: the zip named with the version and its SHA-256
file, the resources of the executable and the GUI module (icon, manifest, version), and the unzipped folder
running the command-line capture and the benchmark under Wine on a private X server.
"""

import hashlib
import re
import struct
import subprocess
import xml.etree.ElementTree as ET
import zipfile

import pytest
from conftest import assert_png_shows
from desktop import need_program, poll_until
from package_support import env_path, expected_version
from PIL import Image, ImageChops, ImageStat
from wine_support import Wine, windows_path

# Resource types, as wrestool lists them.
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
DPI_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


def run(*args, **kwargs):
    result = subprocess.run(args, capture_output=True, timeout=3600, **kwargs)
    if result.returncode != 0:
        pytest.fail(f"{' '.join(map(str, args))} ended with {result.returncode}:\n"
                    f"{result.stdout.decode(errors='replace')}\n{result.stderr.decode(errors='replace')}")
    return result.stdout


@pytest.fixture(scope="module")
def deliverable():
    """The zip and its checksum file, made by the one script that makes them (it also builds what changed)."""
    source = env_path("LUMICROP_SOURCE_DIR")
    output = run("bash", str(source / "scripts" / "package-windows.sh"), cwd=source).decode()
    print(output)
    zips = sorted((source / "build" / "windows").glob("Grablet-*-windows-x64.zip"))
    assert [z.name for z in zips] == [f"Grablet-{expected_version()}-windows-x64.zip"]
    return zips[0]


@pytest.fixture(scope="module")
def folder(deliverable, tmp_path_factory):
    """The zip unpacked, as a user unpacks it."""
    out = tmp_path_factory.mktemp("unzipped")
    with zipfile.ZipFile(deliverable) as archive:
        assert archive.testzip() is None
        archive.extractall(out)
    return out / "Grablet"


def test_checksum_file(deliverable):
    checksum = deliverable.with_name(deliverable.name + ".sha256")
    digest = hashlib.sha256(deliverable.read_bytes()).hexdigest()
    assert checksum.read_text() == f"{digest}  {deliverable.name}\n"
    run(need_program("sha256sum", "coreutils"), "-c", checksum.name, cwd=deliverable.parent)


def resources(path):
    """{type: [names]} of a PE file's resources, from wrestool -l."""
    listed = {}
    for line in run(need_program("wrestool", "icoutils"), "-l", str(path)).decode().splitlines():
        found = re.match(r"--type=(\d+) --name=(\S+)", line)
        assert found, line
        listed.setdefault(int(found.group(1)), []).append(found.group(2))
    return listed


def resource(path, kind):
    """The resource's bytes as stored; an icon group comes back as an .ico file of its images."""
    return run("wrestool", "-x", f"--type={kind}", *(() if kind == RT_GROUP_ICON else ("--raw",)), str(path))


@pytest.mark.parametrize("name, kinds, description", [
    ("lumicrop.exe", {RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST}, "Grablet"),
    ("lumicrop-gui.dll", {RT_VERSION}, "Grablet GUI module"),
])
def test_version_resource(folder, name, kinds, description):
    assert set(resources(folder / name)) == kinds
    data = resource(folder / name, RT_VERSION)
    # VS_FIXEDFILEINFO: the numbers Explorer compares, from the project's version.
    at = data.index(struct.pack("<I", VS_FIXEDFILEINFO_SIGNATURE))
    ms, ls = struct.unpack_from("<II", data, at + 8)
    major, minor, patch = map(int, expected_version().split("+")[0].split("."))
    assert (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF) == (major, minor, patch, 0)
    # The strings Explorer's Details tab shows (UTF-16, each name and value ending in a NUL).
    text = data.decode("utf-16-le", errors="replace")
    for key, value in [("ProductName", "Grablet"), ("FileDescription", description),
                       ("FileVersion", expected_version()), ("ProductVersion", expected_version()),
                       ("OriginalFilename", name)]:
        assert re.search(f"{key}\0+{re.escape(value)}\0", text), (key, value, text)


def test_manifest(folder):
    manifest = ET.fromstring(resource(folder / "lumicrop.exe", RT_MANIFEST))
    controls = [a.attrib for a in manifest.iter(f"{ASM_V1}assemblyIdentity")]
    assert [(a["name"], a["version"]) for a in controls] == [("Microsoft.Windows.Common-Controls", "6.0.0.0")]
    awareness = [e.text for e in manifest.iter(f"{DPI_2016}dpiAwareness")]
    assert [a.split(",")[0].strip() for a in awareness] == ["PerMonitorV2"]


def test_icon_is_the_projects(folder, tmp_path):
    """The icon group holds every image of the project's icon.ico (the same sizes, the same pixels)."""
    built = env_path("LUMICROP_WINDOWS_BIN") / "icon.ico"
    embedded = tmp_path / "embedded.ico"
    embedded.write_bytes(resource(folder / "lumicrop.exe", RT_GROUP_ICON))
    icotool = need_program("icotool", "icoutils")
    images = {}
    for name, ico in (("built", built), ("embedded", embedded)):
        out = tmp_path / name
        out.mkdir()
        run(icotool, "-x", "-o", str(out), str(ico))
        images[name] = {p.name.split("_", 2)[2]: p.read_bytes() for p in out.iterdir()}
    assert sorted(images["embedded"]) == sorted(images["built"])
    assert len(images["built"]) == 7
    assert images["embedded"] == images["built"]


@pytest.fixture(scope="module")
def wine(folder, screen):
    wine = Wine(str(folder / "lumicrop.exe"), env_path("LUMICROP_WINEPREFIX"), screen.display)
    wine.boot()
    try:
        yield wine
    finally:
        wine.stop()


def test_the_unzipped_folder_runs(wine, screen, tmp_path):
    out = tmp_path / "full.png"
    assert wine.run("--cli", "full", "-o", windows_path(out)).ok_line() == (windows_path(out), 1920, 1080)
    assert_png_shows(out, screen.picture)
    # The benchmark loads the GUI module and the toolkit's DLLs from the folder.
    bench = wine.run("--bench")
    assert bench.status == 0 and re.fullmatch(rb"import=\d+\.\d+s grab=\d+\.\d+s total=\d+\.\d+s\r\n",
                                              bench.stdout), bench


def window_icons(display, window):
    """The images of an X window's _NET_WM_ICON (what the taskbar and title bar show), by size."""
    xprop = run(need_program("xprop", "x11-utils"), "-display", display, "-id", window, "-notype", "-f",
                "_NET_WM_ICON", "32c", "_NET_WM_ICON").decode()
    assert "=" in xprop, f"the window has no icon: {xprop}"
    values = [int(v) for v in xprop.split("=", 1)[1].replace("\n", "").split(",")]
    icons = {}
    while values:
        width, height, values = values[0], values[1], values[2:]
        pixels, values = values[:width * height], values[width * height:]
        icons[width, height] = Image.frombytes("RGBA", (width, height), b"".join(
            bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24)) for p in pixels))
    return icons


def test_the_windows_show_the_icon(wine, screen, tmp_path):
    """The toolkit's windows take the executable's icon (IDI_ICON1): Wine hands it to X as _NET_WM_ICON."""
    wine.start("--settings")
    try:
        xdotool = need_program("xdotool", "xdotool")
        found = poll_until(lambda: subprocess.run([xdotool, "search", "--onlyvisible", "--name", " - 设置$"],
                                                env=wine.env, capture_output=True, timeout=30).stdout.split(),
                         "the settings window", timeout=120)
        icons = window_icons(screen.display, found[0].decode())
    finally:
        wine.stop()
    assert (32, 32) in icons, sorted(icons)
    run(need_program("icotool", "icoutils"), "-x", "-w", "32", "-o", str(tmp_path),
        str(env_path("LUMICROP_WINDOWS_BIN") / "icon.ico"))
    [png] = tmp_path.glob("*.png")
    with Image.open(png) as expected:
        difference = ImageChops.difference(icons[32, 32], expected.convert("RGBA"))
    assert difference.getbbox() is None, f"mean difference per channel: {ImageStat.Stat(difference).mean}"
