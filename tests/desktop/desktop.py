"""A desktop of a test's or a measurement's own: a private session bus,
an Xvfb X server, and on them what a laptop's desktop runs: a status-notifier
watcher (a python-dbusmock stand-in, or the panel xfce4-panel, whose tray
hosts status-notifier items and X tray icons) and a notification daemon
(python-dbusmock's template, or dunst). Everything started is stopped on
leaving the `with`. And a client of the device console.
"""
import os
import shutil
import socket
import subprocess
import time

PYTHON = "/usr/bin/python3"  # Debian's, with python3-dbusmock
HERE = os.path.dirname(os.path.abspath(__file__))
XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def wait_for(condition, seconds=30, what="a condition"):
    """Polls `condition` until true; raises after `seconds` (the deadline
    of every wait here: a bound against a hang, generous because the
    sanitizer builds on a busy machine are slow)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise TimeoutError(f"timed out waiting for {what}")


class Console:
    """The device console: one command, its reply lines; ERR raises."""

    def __init__(self, path, timeout=20):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.buffer = b""

    def close(self):
        self.sock.close()

    def send(self, line):
        """Sends a command without waiting for its reply (a measurement
        that kills the device while the command runs)."""
        self.sock.sendall(line.encode() + b"\n")

    def reply(self, line):
        """The reply lines to `line`, sent before, up to its OK."""
        lines = []
        while True:
            while b"\n" not in self.buffer:
                data = self.sock.recv(65536)
                if not data:
                    raise ConnectionError("console closed")
                self.buffer += data
            reply, self.buffer = self.buffer.split(b"\n", 1)
            reply = reply.decode()
            if reply == "OK":
                return lines
            if reply.startswith("ERR"):
                raise RuntimeError(f"{line}: {reply}")
            lines.append(reply)

    def __call__(self, line):
        self.send(line)
        return self.reply(line)


class Desktop:
    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.bus_address = None
        self.display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []

    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def env(self):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if self.display:
            env["DISPLAY"] = self.display
        else:
            env.pop("DISPLAY", None)
        return env

    def start_bus(self):
        bus_folder = os.path.join(self.folder, "bus")
        os.makedirs(bus_folder, exist_ok=True)
        config = os.path.join(bus_folder, "session.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(folder=bus_folder))
        bus = self._spawn(["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus_address = bus.stdout.readline().strip()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon gave no address")
        return self.bus_address

    def start_x(self, size="1024x768x24"):
        read, write = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
                    pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        return self.display

    def has_name(self, name):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env(), capture_output=True, text=True)
        return "boolean true" in result.stdout

    def _mock(self, template, name, log):
        process = self._spawn([PYTHON, "-m", "dbusmock", "--session", "--template", template,
                               "-l", os.path.join(self.folder, log)],
                              env=self.env(), stdout=subprocess.DEVNULL)
        wait_for(lambda: self.has_name(name), what=name)
        return process

    def start_watcher(self):
        """The stand-in status-notifier watcher (status_notifier_watcher.py)."""
        return self._mock(os.path.join(HERE, "status_notifier_watcher.py"),
                          "org.kde.StatusNotifierWatcher", "watcher.log")

    def start_notifications(self):
        """python-dbusmock's notification daemon."""
        return self._mock("notification_daemon", "org.freedesktop.Notifications",
                          "notifications.log")

    def start_panel(self):
        """xfce4-panel with a configuration of its own (xfce4-panel.xml: one
        panel along the top holding the tray), and the settings daemon it
        reads that from."""
        config = os.path.join(self.folder, "config")
        channel = os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channel, exist_ok=True)
        shutil.copy(os.path.join(HERE, "xfce4-panel.xml"), channel)
        env = self.env()
        env["XDG_CONFIG_HOME"] = config
        env["XDG_CONFIG_DIRS"] = config
        self._spawn([XFCONFD], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.has_name("org.xfce.Xfconf"), what="xfconfd")
        self._spawn(["xfce4-panel", "--disable-wm-check"], env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.has_name("org.kde.StatusNotifierWatcher"),
                 what="the panel's status-notifier watcher")

    def start_dunst(self):
        env = self.env()
        self._spawn(["dunst", "-config", os.path.join(HERE, "dunstrc")], env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.has_name("org.freedesktop.Notifications"), what="dunst")
