#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on Debian 12 / Ubuntu.
# Runs as root, or through sudo when not root. Safe to run again.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config nlohmann-json3-dev clang-format
  # the executable: X11 grabber and PNG encoding; the capture's first frame dimmed in the X server (RENDER);
  # sd-bus for the tray icon; the icon drawn as SVG, made into icon.ico at build time
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-res0-dev libxcb-render0-dev libdeflate-dev zlib1g-dev libsystemd-dev
  # XKB for the global hotkey: detectable auto-repeat (a held hotkey is one press)
  libxcb-xkb-dev
  librsvg2-bin icoutils
  # encoder comparison in bench/
  libpng-dev libspng-dev
  # GUI module (Qt 6 Widgets; Test for the self-test and the widget tests; the xcb and offscreen platforms),
  # and a font with Chinese glyphs for its texts on a bare X server
  qt6-base-dev qt6-qpa-plugins fonts-wqy-microhei
  # the toolkit's own texts (file dialog labels) in the user's language
  qt6-translations-l10n
  # tests and micro-benchmarks; locales: the source of the German locale that the locale test compiles
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pytest python3-pil locales
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes; llvm for llvm-symbolizer (readable reports)
  clang libclang-rt-14-dev llvm
  # Windows cross build and running it
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64
  # a real X server and the tools that drive and read it (XTest: the probe that drags on the capture's
  # frozen screen within milliseconds of its start)
  libxcb-xtest0-dev xvfb xauth x11-xserver-utils x11-utils xdotool xclip imagemagick fonts-dejavu-core
  # locale sources, to run the benchmark under a locale with a decimal comma
  locales
  # a clipboard manager on a session bus of its own, for the clipboard tests
  xfce4-clipman dbus-bin dbus-daemon
  # the shell's tests: a real tray host (xfce4-panel's status tray), a notification server, the folder opener
  xfce4-panel dunst xdg-utils
  # a light window manager that frames its windows and lists them (_NET_CLIENT_LIST_STACKING,
  # _NET_FRAME_EXTENTS): the tests of selecting a window with a click
  openbox
  # the Debian package and its checks (dpkg-shlibdeps, file: CPack's dependency lookup; lintian; the desktop
  # entry's and the metainfo's validators; git: whether the tree has uncommitted changes, for the version);
  # icoutils above also lists the Windows executable's resources (wrestool)
  dpkg-dev file fakeroot lintian desktop-file-utils appstream git
  # peers and measuring tools for the benchmarks (flameshot gui also needs a session bus: dbus-daemon)
  scrot maim time flameshot
)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi
