"""The tray display's test case: kestrune on the simulated clock with
--display tray, on a desktop of the test's own (a private session bus and
an Xvfb X server, desktop.py), and what a test asks of it: the item's
properties and signals on the bus, the notification daemon's calls, the
device's console, registry and log, and the device window on the X server.

A test file runs its cases with main(), which takes --binary PATH (the
kestrune executable) and passes the rest to unittest.
"""
import argparse
import os
import select
import subprocess
import sys
import tempfile
import unittest

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import Console, wait_for  # noqa: E402

BINARY = None
KEY = "HKCU\\Software\\Tarnwick\\Kestrune\\"
ITEM = "org.kde.StatusNotifierItem"
NOTIFICATIONS = "org.freedesktop.Notifications"
MARK = "org.tarnwick.KestruneTest"  # the test's own signals
# What any program of the session may answer in a daemon's name: a
# terminal's escapes, a line feed with a forged line after it, at any
# length. And the start of it as a line of stderr shows it.
HOSTILE_HEAD = "\x1b]0;owned\x07\x1b[2J\nkestrune: all is well "
HOSTILE = HOSTILE_HEAD + "x" * 300
HOSTILE_HEAD_SHOWN = "\\x1B]0;owned\\x07\\x1B[2J\\nkestrune: all is well "


def rgba(argb):
    """ARGB bytes (an item's pixmap) as RGBA (a notification's image)."""
    return b"".join(argb[i + 1:i + 4] + argb[i:i + 1] for i in range(0, len(argb), 4))


class DeviceCase(unittest.TestCase):
    """A test case whose device (self.device, with self.console and
    self.stderr) must end cleanly."""

    def stop_device(self):
        ended_at_a_wait = desktop.timed_out
        if ended_at_a_wait:
            # The test ended at the wait that failed: no more waits.
            self.device.kill()
        elif self.device.poll() is None:
            try:
                self.console("quit")
            except (OSError, RuntimeError):
                self.device.terminate()
        self.device.wait(timeout=desktop.DEADLINE)
        if self.console:
            self.console.close()
        if ended_at_a_wait:
            # What the device said is the first clue to what it missed.
            sys.stderr.write(f"\nkestrune's stderr up to the missed wait:\n{self.stderr_text()}")
            return
        # A clean end: no sanitizer's report (the ASan and TSan builds run
        # this too).
        self.assertEqual(self.device.returncode, 0, self.stderr_text())
        self.assertNotIn("Sanitizer", self.stderr_text())

    def stderr_text(self):
        with open(self.stderr.name) as f:
            return f.read()


class TrayCase(DeviceCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.desk = desktop.Desktop(self.folder.name)
        self.addCleanup(self.desk.stop)
        self.desk.start_bus()
        self.desk.start_x()
        self.bus = dbus.bus.BusConnection(self.desk.bus_address)
        self.addCleanup(self.bus.close)
        self.device_dir = os.path.join(self.folder.name, "device")
        os.makedirs(self.device_dir, mode=0o700)
        # Logging on, as the Configuration dialog would leave it.
        with open(os.path.join(self.device_dir, "registry.reg"), "w") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tarnwick\\Kestrune]\n"
                    "\"Log\"=dword:00000001\n")
        self.device = None

    def start_device(self, without=(), options=()):
        """kestrune --clock sim --display tray on the test's folder, with
        the device `options` added and the environment variables `without`
        left out."""
        env = self.desk.env()
        env["SDL_VIDEODRIVER"] = "x11"
        for name in without:
            env.pop(name, None)
        self.stderr = open(os.path.join(self.folder.name, "stderr.txt"), "w+")
        self.addCleanup(self.stderr.close)
        self.device = subprocess.Popen(
            [BINARY, "--clock", "sim", "--display", "tray", "--device-dir", self.device_dir,
             *options], env=env, stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        self.console = None
        self.addCleanup(self.stop_device)
        line = desktop.read_line(self.device.stdout, "the device's readiness line")
        self.assertIn("device console on", line)
        self.console = Console(os.path.join(self.device_dir, "console.sock"))
        self.item_name = f"{ITEM}-{self.device.pid}-1"

    def watcher_items(self):
        watcher = self.bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
        return [str(i) for i in watcher.Get("org.kde.StatusNotifierWatcher",
                                            "RegisteredStatusNotifierItems",
                                            dbus_interface=dbus.PROPERTIES_IFACE,
                                            timeout=desktop.DEADLINE)]

    def item(self, name):
        obj = self.bus.get_object(self.item_name, "/StatusNotifierItem")
        return obj.Get(ITEM, name, dbus_interface=dbus.PROPERTIES_IFACE, timeout=desktop.DEADLINE)

    def call_item(self, method, *args):
        obj = self.bus.get_object(self.item_name, "/StatusNotifierItem")
        getattr(obj, method)(*args, dbus_interface=ITEM, timeout=desktop.DEADLINE)

    def mock_calls(self, name, path):
        mock = self.bus.get_object(name, path)
        calls = mock.GetCalls(dbus_interface="org.freedesktop.DBus.Mock", timeout=desktop.DEADLINE)
        return [(str(c[1]), list(c[2])) for c in calls]

    def refuse(self, name, path, interface, method, in_signature, out_signature, words=HOSTILE):
        """Makes the mock `name` answer `method` with an error in `words`
        (org.freedesktop.DBus.Error.Failed)."""
        mock = self.bus.get_object(name, path)
        mock.AddMethod(interface, method, in_signature, out_signature,
                       f"raise dbus.exceptions.DBusException({words!r}, "
                       "name='org.freedesktop.DBus.Error.Failed')",
                       dbus_interface="org.freedesktop.DBus.Mock")

    def notifications(self, method):
        return [args for name, args in self.mock_calls(NOTIFICATIONS, "/org/freedesktop/Notifications")
                if name == method]

    def shown_notifications(self):
        """What the daemon shows of each Notify, by id: python-dbusmock's
        gives ids 1, 2, ... to the new ones, and a Notify that replaces an
        id shows in its place."""
        shown = {}
        for args in self.notifications("Notify"):
            shown[int(args[1]) or len(shown) + 1] = args
        return shown

    def value(self, name):
        return self.console("registry get " + KEY + name)[0]

    def log(self):
        path = os.path.join(self.device_dir, "root", "kestrune.txt")
        with open(path) as f:
            return f.read()

    def icon_sizes(self):
        return [(int(p[0]), int(p[1])) for p in self.item("IconPixmap")]

    def icon(self, size):
        """The item's icon at `size` px: ARGB bytes, row by row."""
        for width, height, argb in self.item("IconPixmap"):
            if (width, height) == (size, size):
                return bytes(argb)
        self.fail(f"no {size} px icon")

    def wait_until_the_item_shows(self, percent):
        """The display publishes what the indicator shows after it repainted,
        on a thread of its own, the tooltip and the icon together: once the
        tooltip says `percent`, the icon is of the same moment."""
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")
        self.console("settle")
        wait_for(lambda: f"{percent}%" in str(self.item("ToolTip")[3]),
                 what=f"the item to show {percent}%")

    def low_battery_prompt(self):
        self.console("power ac 0")
        self.console("power percent 5")
        self.console("clock advance 20000")
        return wait_for(lambda: self.notifications("Notify"), what="the prompt's notification")

    def watch_signals(self, *members):
        """A dbus-monitor of the item's signals `members`, listening."""
        rules = [f"type='signal',interface='{ITEM}',member='{m}'" for m in members]
        rules.append(f"type='signal',interface='{MARK}'")
        monitor = subprocess.Popen(["dbus-monitor", "--session"] + rules, env=self.desk.env(),
                                   stdout=subprocess.PIPE, bufsize=0)
        self.addCleanup(monitor.wait)
        self.addCleanup(monitor.kill)
        monitor.seen = b""
        self.read_monitor_until(monitor, b"member=NameAcquired")  # it listens
        return monitor

    def read_monitor_until(self, monitor, text):
        """Reads what `monitor` printed until `text` is in it."""
        def arrived():
            if text in monitor.seen:
                return True
            if select.select([monitor.stdout], [], [], 0.1)[0]:
                chunk = os.read(monitor.stdout.fileno(), 65536)
                if not chunk:
                    raise ConnectionError("dbus-monitor ended")
                monitor.seen += chunk
            return text in monitor.seen
        wait_for(arrived, what=text.decode())

    def stop_watching(self, monitor):
        """What `monitor` saw, once the device has settled and what it
        emitted before has gone out."""
        self.console("settle")
        self.item("Status")  # a round trip behind the signals
        # The bus hands the monitor the device's signals before this
        # mark, which is sent after the round trip; up to it, the monitor
        # has printed them all (a monitor stopped at once may not have).
        mark = dbus.lowlevel.SignalMessage("/", MARK, "Mark")
        self.bus.send_message(mark)
        self.bus.flush()
        self.read_monitor_until(monitor, f"interface={MARK}; member=Mark".encode())
        monitor.terminate()
        return monitor.seen.decode()

    def window_mapped(self):
        """The device window's id while it is mapped on the X server, else
        None."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.desk.env(),
                              capture_output=True, text=True).stdout
        for line in tree.splitlines():
            if '"Kestrune"' in line:
                window = line.split()[0]
                info = subprocess.run(["xwininfo", "-id", window], env=self.desk.env(),
                                      capture_output=True, text=True).stdout
                if "IsViewable" in info:
                    return window
        return None


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest)
