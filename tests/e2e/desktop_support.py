"""A desktop session for the shell's tests: a private session bus, xfce4-panel's status tray as the tray host
and dunst as the notification server, all on the test's own X server and folders. Only the processes
started here are ended here."""

import json
import os
import subprocess
import time
from pathlib import Path

import pytest
from conftest import need_program

WATCHER = "org.kde.StatusNotifierWatcher"

# One panel along the top holding the status tray (which is also the StatusNotifierWatcher and host).
PANEL_XML = (Path(__file__).parent.parent / "fixtures" / "xfce4-panel.xml").read_text()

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


def wait_for(condition, what, timeout=30):
    """Polls `condition` until it gives something true, and returns that; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}")
        time.sleep(0.1)


class Desktop:
    def __init__(self, display, home, config, notifications=True, bus_config=None):
        self.display = display
        self.home, self.config = Path(home), Path(config)
        self.runtime = self.home.parent / "runtime"
        self.runtime.mkdir(mode=0o700, exist_ok=True)
        self.records = self.home.parent / "notifications.log"
        self.processes = []
        self.panel = None
        panel_xml = self.config / "xfce4" / "xfconf" / "xfce-perchannel-xml" / "xfce4-panel.xml"
        panel_xml.parent.mkdir(parents=True, exist_ok=True)
        panel_xml.write_text(PANEL_XML)
        script = self.home.parent / "record-notification.sh"
        script.write_text(RECORD_SCRIPT.format(path=self.records))
        script.chmod(0o755)
        self.dunstrc = self.config / "dunst" / "dunstrc"
        self.dunstrc.parent.mkdir(parents=True, exist_ok=True)
        self.dunstrc.write_text(DUNSTRC.format(script=script))

        # Services the bus starts (xfconfd for the panel) get the bus's environment: our folders.
        self.address = ""
        bus_args = ["--config-file", str(bus_config)] if bus_config else ["--session"]
        bus = subprocess.Popen([need_program("dbus-daemon", "dbus-daemon"), *bus_args, "--nofork", "--print-address=1"],
                               env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.processes.append(bus)
        self.address = bus.stdout.readline().decode().strip()
        if not self.address:
            pytest.fail("dbus-daemon gave no address")
        if notifications:
            self.start(need_program("dunst", "dunst"), "-config", str(self.dunstrc))
            wait_for(lambda: self.has_owner("org.freedesktop.Notifications"), "dunst on the session bus")
        self.start_panel()

    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LUMICROP_", "XDG_", "DBUS_"))}
        env.update(DISPLAY=self.display, HOME=str(self.home), XDG_CONFIG_HOME=str(self.config),
                   XDG_RUNTIME_DIR=str(self.runtime), DBUS_SESSION_BUS_ADDRESS=self.address, NO_AT_BRIDGE="1")
        return env

    def shell_env(self):
        """What the shell gets besides the display, home and configuration folder."""
        return dict(XDG_RUNTIME_DIR=str(self.runtime), DBUS_SESSION_BUS_ADDRESS=self.address)

    def start(self, *argv):
        process = subprocess.Popen(argv, env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def start_panel(self):
        self.panel = self.start(need_program("xfce4-panel", "xfce4-panel"), "--disable-wm-check")
        wait_for(lambda: self.has_owner(WATCHER), "the panel's StatusNotifierWatcher")

    def stop_panel(self):
        """Ends the panel we started; its tray plugin runs in a child of its own that goes with it."""
        self.panel.terminate()
        self.panel.wait(30)
        wait_for(lambda: not self.has_owner(WATCHER), "the StatusNotifierWatcher to go")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    # --- The session bus ------------------------------------------------------------------------------

    def busctl(self, *args, check=True):
        """busctl on our bus; its JSON answer, or None when the call failed and `check` is false."""
        run = subprocess.run([need_program("busctl", "systemd"), "--user", "--json=short", "--", *args], env=self.env(),
                             capture_output=True, timeout=30)
        if run.returncode != 0:
            if check:
                pytest.fail(f"busctl {' '.join(args)}: {run.stderr.decode(errors='replace')}")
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
    """The shell's StatusNotifierItem and its menu, called over the bus as a tray host calls them."""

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
