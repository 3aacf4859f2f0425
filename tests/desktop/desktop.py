"""A desktop of a test's or a measurement's own: a private session bus,
an Xvfb X server, and on them what a laptop's desktop runs: a status-notifier
watcher (a python-dbusmock stand-in, or the panel xfce4-panel, whose tray
hosts status-notifier items and X tray icons) and a notification daemon
(python-dbusmock's template, or dunst); and a private system bus with
python-dbusmock's login manager. Everything started is stopped on leaving
the `with`. And a client of the device console.
"""
import json
import os
import shutil
import socket
import subprocess
import threading
import time

PYTHON = "/usr/bin/python3"  # Debian's, with python3-dbusmock
HERE = os.path.dirname(os.path.abspath(__file__))
XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{listen}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


# The deadline of every wait in the desktop tests: a bound against a hang,
# never a delay (a wait returns as soon as its condition holds). The
# slowest passing wait seen took 1 s (a mock daemon starting while the
# machine ran 116 processes on 15 cores); the sanitizer builds run the
# program several times slower, so their tests scale it
# (KESTRUNE_DEADLINE_SCALE, which tests/desktop/CMakeLists.txt sets by
# build kind).
DEADLINE = 5 * float(os.environ.get("KESTRUNE_DEADLINE_SCALE", "1"))

# Set by the first wait that fails: the test is over then, and stopping
# what it started kills rather than asks and waits again (a device that
# missed one deadline would likely miss the next), so a fault costs one
# deadline, not one per wait.
timed_out = False


def missed(what):
    """The error of a wait that failed, noted in `timed_out`."""
    global timed_out
    timed_out = True
    return TimeoutError(f"timed out waiting for {what}")


def wait_for(condition, what="a condition"):
    """Polls `condition` until true and returns its value; raises
    TimeoutError after DEADLINE."""
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise missed(f"{what} ({DEADLINE:g} s)")


def read_line(stream, what="a line"):
    """The next line of `stream` (a process's output), within DEADLINE."""
    line = []
    reader = threading.Thread(target=lambda: line.append(stream.readline()), daemon=True)
    reader.start()
    reader.join(DEADLINE)
    if not line:
        raise missed(f"{what} ({DEADLINE:g} s)")
    return line[0]


class Console:
    """The device console: one command, its reply lines; ERR raises."""

    def __init__(self, path, timeout=DEADLINE):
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
                try:
                    data = self.sock.recv(65536)
                except TimeoutError:
                    raise missed(f"the reply to {line} ({self.sock.gettimeout():g} s)") from None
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


def stop_processes(processes):
    """Ends `processes` (a list, emptied), the last started first: asked to
    end, or killed once a wait has failed."""
    for process in reversed(processes):
        if process.poll() is not None:
            continue
        if timed_out:
            process.kill()
        else:
            process.terminate()
    for process in reversed(processes):
        try:
            process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    processes.clear()


class Desktop:
    def __init__(self, folder):
        global timed_out
        timed_out = False  # a new test
        self.folder = folder
        self.processes = []
        self.bus_address = None
        self.system_bus_address = None
        self.display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        stop_processes(self.processes)

    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def env(self):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if self.system_bus_address:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus_address
        if self.display:
            env["DISPLAY"] = self.display
        else:
            env.pop("DISPLAY", None)
        return env

    def _start_bus_daemon(self, name):
        bus_folder = os.path.join(self.folder, name)
        os.makedirs(bus_folder, exist_ok=True)
        config = os.path.join(bus_folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(listen=f"unix:dir={bus_folder}"))
        bus = self._spawn(["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = read_line(bus.stdout, "dbus-daemon's address").strip()
        if not address:
            raise RuntimeError("dbus-daemon gave no address")
        return address

    def start_bus(self):
        self.bus_address = self._start_bus_daemon("bus")
        return self.bus_address

    def start_system_bus(self):
        """A bus of the desktop's own that its programs take for the
        system bus (DBUS_SYSTEM_BUS_ADDRESS)."""
        self.system_bus_address = self._start_bus_daemon("system-bus")
        return self.system_bus_address

    def start_x(self, size="1024x768x24"):
        read, write = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
                    pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = read_line(f, "Xvfb's display number").strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        return self.display

    def has_name(self, name, bus="--session"):
        result = subprocess.run(
            ["dbus-send", bus, "--print-reply", f"--reply-timeout={int(DEADLINE * 1000)}",
             "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env(), capture_output=True, text=True)
        return "boolean true" in result.stdout

    def _mock(self, template, name, log, bus="--session", parameters=None):
        args = [PYTHON, "-m", "dbusmock", bus, "--template", template,
                "-l", os.path.join(self.folder, log)]
        if parameters is not None:
            args += ["-p", json.dumps(parameters)]
        process = self._spawn(args, env=self.env(), stdout=subprocess.DEVNULL)
        wait_for(lambda: self.has_name(name, bus), what=name)
        return process

    def start_watcher(self):
        """The stand-in status-notifier watcher (status_notifier_watcher.py)."""
        return self._mock(os.path.join(HERE, "status_notifier_watcher.py"),
                          "org.kde.StatusNotifierWatcher", "watcher.log")

    def start_notifications(self):
        """python-dbusmock's notification daemon."""
        return self._mock("notification_daemon", "org.freedesktop.Notifications",
                          "notifications.log")

    def start_screensaver(self):
        """The stand-in screensaver (screensaver.py)."""
        return self._mock(os.path.join(HERE, "screensaver.py"), "org.freedesktop.ScreenSaver",
                          "screensaver.log")

    def start_logind(self, parameters=None):
        """python-dbusmock's login manager on the desktop's system bus
        (start_system_bus first)."""
        return self._mock("logind", "org.freedesktop.login1", "logind.log", "--system",
                          parameters)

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
