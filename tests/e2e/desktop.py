#!/usr/bin/env python3
"""A private desktop, as the end-to-end tests, scripts/run.sh and the benchmarks build it: an Xvfb showing a
known picture, and a session with folders of its own, a session bus, xfce4-panel's status tray as the tray
host and dunst as the notification server. Only the processes started here are ended here.

As a program, for shell scripts (tests/e2e/desktop.sh wraps it):

    desktop.py start [--size WxH] [--show PICTURE] [--session DIR [--tray] [--notifications]]
        starts the desktop, prints its environment as NAME=value lines and then "ready", and ends it when
        its standard input closes or it is sent SIGTERM
    desktop.py show PICTURE          paints PICTURE on the root window of $DISPLAY and checks that it is there
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from io import BytesIO
from pathlib import Path

from PIL import Image

WATCHER = "org.kde.StatusNotifierWatcher"

# One panel along the top holding the status tray (which is also the StatusNotifierWatcher and host).
PANEL_XML = Path(__file__).resolve().parent.parent / "fixtures" / "xfce4-panel.xml"

# dunst runs a script for every notification it shows: the script records its summary and body.
DUNSTRC = """[global]
    font = Monospace 8
[record]
    summary = "*"
    script = {script}
"""
RECORD_SCRIPT = """#!/bin/sh
printf '%s\\037%s\\036' "$2" "$3" >> '{path}'
"""


def need_program(name, package):
    path = shutil.which(name)
    if path is None:
        raise AssertionError(f"{name} is not installed (Debian package {package}); scripts/install-deps.sh installs it")
    return path


def poll_until(condition, what, timeout=60, every=0.05, watch=None):
    """Calls `condition` every `every` seconds until it gives something true, and returns that; fails after
    `timeout` seconds. `watch` is what the wait depends on, such as a process under test: once its `ended()`
    gives a text the wait fails at once with it, and its `state()` (say, the log so far) is added to a
    timeout's message."""
    deadline = time.monotonic() + timeout
    while not (value := condition()):
        if watch is not None and (ended := watch.ended()):
            raise AssertionError(f"{ended} while waiting for {what}")
        if time.monotonic() > deadline:
            state = f"; {watch.state()}" if watch is not None and watch.state() else ""
            raise AssertionError(f"timed out after {timeout} s waiting for {what}{state}")
        time.sleep(every)
    return value


class Running:
    """What a wait depends on (see poll_until): a process that must not end meanwhile."""

    def __init__(self, process, name):
        self.process, self.name = process, name

    def ended(self):
        status = self.process.poll()
        return None if status is None else f"{self.name} ended with status {status}"

    def state(self):
        return ""


def end(process, timeout=10):
    """Ends a process started here: SIGTERM, and SIGKILL when that is not enough."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def read_line(stream, timeout):
    """One line from a child's output pipe, or b"" when none comes within `timeout` seconds."""
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline() if ready else b""


# --- The X server --------------------------------------------------------------------------------------

def show_picture(display, picture, workdir):
    """Paints `picture` (RGB, the screen's size) on the root window of `display`, and checks it is there."""
    path = Path(workdir) / "root.png"
    picture.save(path)
    env = dict(os.environ, DISPLAY=display)
    # display paints the root background and ends with status 1 even when that worked.
    subprocess.run([need_program("display", "imagemagick"), "-window", "root", str(path)], env=env,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    grabbed = subprocess.run([need_program("import", "imagemagick"), "-window", "root", "png:-"], env=env,
                             capture_output=True, timeout=60)
    shown = Image.open(BytesIO(grabbed.stdout)).convert("RGB") if grabbed.returncode == 0 else None
    if shown is None or shown.tobytes() != picture.tobytes():
        raise AssertionError(f"the X server {display} does not show the picture: {grabbed.stderr!r}")


class XServer:
    """A private Xvfb on a free display number, 24-bit, that survives its clients coming and going."""

    def __init__(self, width, height, workdir):
        self.width, self.height = width, height
        self.workdir = Path(workdir)
        self.picture = None
        xvfb = need_program("Xvfb", "xvfb")
        read_end, write_end = os.pipe()
        # -noreset: without it the server resets when its last client leaves, which wipes the RandR
        # monitors and the root picture. -displayfd picks a free display and tells us which.
        with open(self.workdir / "xvfb.log", "wb") as log:
            self.process = subprocess.Popen(
                [xvfb, "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-noreset",
                 "-nolisten", "tcp"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as numbers:
            number = read_line(numbers, 30).strip()
        if not number:
            self.stop()
            raise AssertionError("Xvfb did not start: " + (self.workdir / "xvfb.log").read_text(errors="replace"))
        self.display = ":" + number.decode()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        end(self.process)

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def show(self, picture):
        """Paints `picture` (RGB, the screen's size) on the root window, and checks it is there."""
        assert picture.size == (self.width, self.height), f"a {picture.size} picture on a {self.width}x{self.height} screen"
        show_picture(self.display, picture, self.workdir)
        self.picture = picture

    def set_monitors(self, *monitors):
        """Defines RandR monitors: each one is the arguments of `xrandr --setmonitor` (name, geometry,
        outputs); a name starting with '*' marks the primary monitor. Returns `xrandr --listmonitors`."""
        xrandr = need_program("xrandr", "x11-xserver-utils")
        for monitor in monitors:
            subprocess.run([xrandr, "--setmonitor", *monitor], env=self.env(), check=True, capture_output=True,
                           timeout=30)
        listed = subprocess.run([xrandr, "--listmonitors"], env=self.env(), check=True, capture_output=True,
                                text=True, timeout=30).stdout
        for name, geometry, _ in monitors:
            # " 0: *RIGHT 1920/508x1080/286+960+120 ": '*' marks the primary, '+' an automatic monitor.
            line = rf"^ *\d+: \+?{re.escape(name)} {re.escape(geometry)}( |$)"
            assert re.search(line, listed, re.MULTILINE), f"monitor {name} {geometry} is not listed:\n{listed}"
        return listed


# --- The session -----------------------------------------------------------------------------------------

class SessionBus:
    """A D-Bus session bus of its own, whose services get the environment `env`; `config` replaces the
    standard session configuration. It runs in a process group of its own, ended as a whole, so that the
    services it started (xfconfd for the panel, say) go with it."""

    def __init__(self, env, config=None):
        args = ["--config-file", str(config)] if config else ["--session"]
        self.process = subprocess.Popen(
            [need_program("dbus-daemon", "dbus-daemon"), *args, "--nofork", "--print-address=1"], env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.address = read_line(self.process.stdout, 30).decode().strip()
        if not self.address:
            self.stop()
            raise AssertionError("dbus-daemon gave no address")

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        end(self.process)
        self.process.stdout.close()


class Desktop:
    """A session on `display` with the folders `home` and `config` and a runtime folder beside them, a session
    bus of its own (`bus_config` replaces its standard configuration), xfce4-panel's status tray (`tray`) and
    dunst recording the notifications it shows (`notifications`)."""

    def __init__(self, display, home, config, tray=True, notifications=True, bus_config=None):
        self.display = display
        self.home, self.config = Path(home), Path(config)
        self.runtime = self.home.parent / "runtime"
        for folder in (self.home, self.config):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.mkdir(mode=0o700, exist_ok=True)
        self.records = self.home.parent / "notifications.log"
        self.processes = []
        self.panel = None
        self.bus = None
        try:
            # Services the bus starts (xfconfd for the panel) get the bus's environment: our folders.
            self.bus = SessionBus(self.env(), bus_config)
            if notifications:
                self.start(need_program("dunst", "dunst"), "-config", str(self.write_dunstrc()))
                poll_until(lambda: self.has_owner("org.freedesktop.Notifications"), "dunst on the session bus")
            if tray:
                panel_xml = self.config / "xfce4" / "xfconf" / "xfce-perchannel-xml" / "xfce4-panel.xml"
                panel_xml.parent.mkdir(parents=True, exist_ok=True)
                panel_xml.write_text(PANEL_XML.read_text())
                self.start_panel()
        except BaseException:
            self.stop()
            raise

    def write_dunstrc(self):
        script = self.home.parent / "record-notification.sh"
        script.write_text(RECORD_SCRIPT.format(path=self.records))
        script.chmod(0o755)
        dunstrc = self.config / "dunst" / "dunstrc"
        dunstrc.parent.mkdir(parents=True, exist_ok=True)
        dunstrc.write_text(DUNSTRC.format(script=script))
        return dunstrc

    def shell_env(self):
        """What a program of the session gets besides the display, home and configuration folder."""
        return dict(XDG_RUNTIME_DIR=str(self.runtime), DBUS_SESSION_BUS_ADDRESS=self.bus.address if self.bus else "")

    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LUMICROP_", "XDG_", "DBUS_"))}
        env.update(DISPLAY=self.display, HOME=str(self.home), XDG_CONFIG_HOME=str(self.config), NO_AT_BRIDGE="1",
                   **self.shell_env())
        return env

    def start(self, *argv):
        process = subprocess.Popen(argv, env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def start_panel(self):
        self.panel = self.start(need_program("xfce4-panel", "xfce4-panel"), "--disable-wm-check")
        poll_until(lambda: self.has_owner(WATCHER), "the panel's StatusNotifierWatcher")

    def stop_panel(self):
        """Ends the panel we started; its tray plugin runs in a child of its own that goes with it."""
        self.panel.terminate()
        self.panel.wait(30)
        poll_until(lambda: not self.has_owner(WATCHER), "the StatusNotifierWatcher to go")

    def stop(self):
        for process in reversed(self.processes):
            end(process)
        if self.bus:
            self.bus.stop()

    def busctl(self, *args, check=True):
        """busctl on our bus; its JSON answer, or None when the call failed and `check` is false."""
        run = subprocess.run([need_program("busctl", "systemd"), "--user", "--json=short", "--", *args], env=self.env(),
                             capture_output=True, timeout=30)
        if run.returncode != 0:
            if check:
                raise AssertionError(f"busctl {' '.join(args)}: {run.stderr.decode(errors='replace')}")
            return None
        return json.loads(run.stdout) if run.stdout.strip() else {}

    def has_owner(self, name):
        answer = self.busctl("call", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", "s", name)
        return answer["data"][0]

    def tray_items(self):
        """The items the watcher lists: "bus-name/object-path"."""
        answer = self.busctl("get-property", WATCHER, "/StatusNotifierWatcher", WATCHER,
                             "RegisteredStatusNotifierItems", check=False)
        return answer["data"] if answer else []

    def notifications(self):
        """(summary, body) of every notification dunst has shown, oldest first."""
        if not self.records.exists():
            return []
        data = self.records.read_bytes().decode()
        return [tuple(record.split("\x1f", 1)) for record in data.split("\x1e") if record]


class TrayItem:
    """A StatusNotifierItem and its menu, called over the bus as a tray host calls them."""

    def __init__(self, desktop, registered):
        self.desktop = desktop
        self.name, path = registered.split("/", 1)
        self.path = "/" + path

    def property(self, name):
        return self.desktop.busctl("get-property", self.name, self.path, "org.kde.StatusNotifierItem", name)["data"]

    def call(self, method, signature="", *args, interface="org.kde.StatusNotifierItem", path=None, check=True):
        return self.desktop.busctl("call", self.name, path or self.path, interface, method, signature, *args,
                                   check=check)

    def menu(self, method, signature="", *args, check=True):
        return self.call(method, signature, *args, interface="com.canonical.dbusmenu", path="/MenuBar", check=check)

    def layout(self):
        """The menu's entries as (id, properties) pairs."""
        revision, (root_id, root_props, children) = self.menu("GetLayout", "iias", "0", "-1", "0")["data"]
        assert root_id == 0 and root_props["children-display"]["data"] == "submenu"
        return [(child["data"][0], {k: v["data"] for k, v in child["data"][1].items()}) for child in children]

    def click(self, entry_id):
        """Chooses an entry as a host does: the menu is read before it is shown."""
        self.layout()
        self.menu("Event", "isvu", str(entry_id), "clicked", "i", "0", "0")


# --- The program ---------------------------------------------------------------------------------------

def serve(args):
    """Keeps a desktop up until standard input closes or SIGTERM comes; prints its environment first."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(0))
    width, height = map(int, args.size.split("x"))
    with tempfile.TemporaryDirectory(prefix="desktop-") as workdir, XServer(width, height, workdir) as server:
        if args.show:
            server.show(Image.open(args.show).convert("RGB"))
        env = {"DISPLAY": server.display}
        desktop = None
        try:
            if args.session:
                session = Path(args.session)
                desktop = Desktop(server.display, session / "home", session / "config", tray=args.tray,
                                  notifications=args.notifications)
                env.update(HOME=str(desktop.home), XDG_CONFIG_HOME=str(desktop.config), NO_AT_BRIDGE="1",
                           **desktop.shell_env())
            for name, value in env.items():
                print(f"{name}={value}")
            print("ready", flush=True)
            while sys.stdin.buffer.read(65536):
                pass
        finally:
            if desktop:
                desktop.stop()
    return 0


def show_on_display(args):
    with tempfile.TemporaryDirectory(prefix="desktop-") as workdir:
        show_picture(os.environ["DISPLAY"], Image.open(args.picture).convert("RGB"), workdir)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    start = commands.add_parser("start", help="start a private desktop and keep it until standard input closes")
    start.add_argument("--size", default="1920x1080", help="the screen, WIDTHxHEIGHT")
    start.add_argument("--show", help="a picture of the screen's size to show on the root window")
    start.add_argument("--session", help="a folder for the session's home, configuration and runtime folders; "
                                         "with it a session bus starts")
    start.add_argument("--tray", action="store_true", help="xfce4-panel's status tray (needs --session)")
    start.add_argument("--notifications", action="store_true", help="dunst (needs --session)")
    start.set_defaults(run=serve)
    show = commands.add_parser("show", help="show a picture on the root window of $DISPLAY")
    show.add_argument("picture")
    show.set_defaults(run=show_on_display)
    args = parser.parse_args()
    if args.command == "start" and (args.tray or args.notifications) and not args.session:
        parser.error("--tray and --notifications need --session")
    try:
        return args.run(args)
    except AssertionError as error:
        print(f"desktop.py {args.command}: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
