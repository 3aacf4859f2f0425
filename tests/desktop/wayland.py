"""A Wayland session of a test's or a screenshot's own: sway on its
headless backend (with XWayland), a private session bus, waybar with its
tray (which hosts status-notifier items), a virtual pointer to click with
(wl_pointer.cc), and grim for screenshots. Everything started is stopped on
leaving the `with`.

sway refuses to run as root: run as root (as CI is), the session and what
runs in it run as an unprivileged user (nobody) in a folder of its own,
which holds its XDG_RUNTIME_DIR and HOME; run as anyone else, as that user.
"""
import json
import os
import subprocess

import desktop
from desktop import read_line, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
NOBODY = 65534
WIDTH, HEIGHT = 800, 600
BAR_HEIGHT = 30
ICON_SIZE = 22

# The output, XWayland, no decorations to measure around, and the two
# displays' names and sway's own socket written where the test reads them
# (sway's children get them in their environment).
SWAY_CONFIG = """output HEADLESS-1 resolution {width}x{height} position 0 0 bg #3a5a7a solid_color
xwayland enable
default_border none
exec sh -c 'echo "$WAYLAND_DISPLAY $DISPLAY $SWAYSOCK" > {displays}.new && mv {displays}.new {displays}'
"""

WAYBAR_CONFIG = {
    "layer": "top", "position": "top", "height": BAR_HEIGHT,
    "modules-left": [], "modules-center": [], "modules-right": ["tray", "clock"],
    "tray": {"icon-size": ICON_SIZE, "spacing": 8},
    "clock": {"format": "12:00"},
}
WAYBAR_STYLE = """* { font-family: "DejaVu Sans"; font-size: 13px; }
window#waybar { background: #2b3036; color: #e0e0e0; }
#tray, #clock { padding: 0 8px; }
"""


class Session:
    def __init__(self, folder):
        self.folder = folder
        self.root = os.geteuid() == 0
        self.processes = []
        self.wayland_display = None
        self.x_display = None
        self.bus_address = None
        self.pointer = None
        self.runtime = self.path("run")
        self.own(folder)
        self.make_folder(self.runtime)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        desktop.stop_processes(self.processes)

    # ---- the session's user and files ----

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def own(self, path):
        """Hands `path` to the session's user (nothing to do unless root)."""
        if self.root:
            os.chown(path, NOBODY, NOBODY)

    def make_folder(self, path):
        os.makedirs(path, mode=0o700, exist_ok=True)
        os.chmod(path, 0o700)
        self.own(path)
        return path

    def write(self, name, text):
        path = self.path(name)
        with open(path, "w") as f:
            f.write(text)
        self.own(path)
        return path

    def as_user(self, args):
        if not self.root:
            return list(args)
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *args]

    def env(self, x11=False):
        """The session's environment: its own runtime folder and home, the
        bus, and Wayland (or, with `x11`, XWayland's X display alone)."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.folder, "XDG_RUNTIME_DIR": self.runtime,
               "LANG": "C.UTF-8"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        # SDL 2's wayland driver and Mesa's EGL, which it draws through,
        # leave allocations behind at exit, some from a driver unloaded by
        # then, which no suppression can name: under that driver the leak
        # check is the other tests' (address errors are still fatal).
        # Through XWayland, SDL's x11 driver draws without GL and is
        # checked for leaks here too.
        if "ASAN_OPTIONS" in env and not x11:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        if "TSAN_OPTIONS" in env and not x11:
            env["TSAN_OPTIONS"] += ":suppressions=" + os.path.join(HERE, "wayland_tsan.supp")
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if x11:
            env["DISPLAY"] = self.x_display
        elif self.wayland_display:
            env["WAYLAND_DISPLAY"] = self.wayland_display
        return env

    def spawn(self, args, env=None, **kwargs):
        process = subprocess.Popen(self.as_user(args), env=env or self.env(), **kwargs)
        self.processes.append(process)
        return process

    def run(self, args, env=None):
        return subprocess.run(self.as_user(args), env=env or self.env(), capture_output=True,
                              text=True, timeout=desktop.DEADLINE)

    # ---- the parts of the session; each raises when it cannot start ----

    def start_bus(self):
        socket = self.path("bus")
        # Its user may differ from the test's: any user may connect.
        config = self.write("bus.conf", desktop.BUS_CONFIG.format(listen=f"unix:path={socket}"))
        self.spawn(["dbus-daemon", "--config-file", config, "--nofork"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(socket), what="the session bus")
        self.bus_address = f"unix:path={socket}"

    def start_sway(self):
        displays = self.path("displays")
        config = self.write("sway.conf", SWAY_CONFIG.format(width=WIDTH, height=HEIGHT,
                                                            displays=displays))
        env = self.env()
        env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        self.sway = self.spawn(["sway", "-c", config], env=env, stdout=subprocess.DEVNULL,
                               stderr=open(self.path("sway.log"), "w"))

        def started():
            if self.sway.poll() is not None:
                with open(self.path("sway.log")) as f:
                    raise RuntimeError("sway did not start: " + f.read()[-2000:])
            return os.path.exists(displays)

        wait_for(started, what="sway")
        with open(displays) as f:
            names = f.read().split()
        if len(names) != 3:
            raise RuntimeError(f"sway gave no Wayland and X display: {names}")
        self.wayland_display, self.x_display, self.sway_socket = names

    def swaymsg(self, *args):
        result = self.run(["swaymsg", "-s", self.sway_socket, "-r", *args])
        if result.returncode != 0:
            raise RuntimeError(f"swaymsg {' '.join(args)}: {result.stderr or result.stdout}")
        return json.loads(result.stdout)

    def start_waybar(self, config=WAYBAR_CONFIG):
        config = self.write("waybar.json", json.dumps(config))
        style = self.write("waybar.css", WAYBAR_STYLE)
        waybar = self.spawn(["waybar", "-c", config, "-s", style], stdout=subprocess.DEVNULL,
                            stderr=open(self.path("waybar.log"), "w"))

        def hosting():
            if waybar.poll() is not None:
                raise RuntimeError("waybar did not start")
            return self.has_name("org.kde.StatusNotifierWatcher")

        wait_for(hosting, what="waybar's tray")

    def start_pointer(self, binary):
        self.pointer = self.spawn([binary, str(WIDTH), str(HEIGHT)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        if read_line(self.pointer.stdout, "the virtual pointer").strip() != "ready":
            raise RuntimeError("the virtual pointer did not start")

    def has_name(self, name):
        result = self.run(["dbus-send", "--session", "--print-reply",
                           f"--reply-timeout={int(desktop.DEADLINE * 1000)}",
                           "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.NameHasOwner", f"string:{name}"])
        return "boolean true" in result.stdout

    # ---- what a test does in it ----

    def point(self, line):
        """One line to the virtual pointer ("move X Y", "click right" ...)."""
        self.pointer.stdin.write(line + "\n")
        self.pointer.stdin.flush()
        if read_line(self.pointer.stdout, f"the pointer's {line}").strip() != "ok":
            raise RuntimeError(f"the pointer failed: {line}")

    def click(self, x, y, button="left"):
        self.point(f"move {x} {y}")
        self.point(f"click {button}")

    def screenshot(self, name):
        """A grim screenshot of the whole output: its path."""
        path = self.path(name)
        result = self.run(["grim", path])
        if result.returncode != 0:
            raise RuntimeError(f"grim: {result.stderr}")
        return path

    def views(self):
        """Every window sway shows, as sway's tree has it."""
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg("-t", "get_tree"))
        return found

    def device_node(self):
        """The device window's node in sway's tree while it shows, or None."""
        for node in self.views():
            name = node.get("app_id") or (node.get("window_properties") or {}).get("class")
            if name and name.lower() == "kestrune" and node.get("visible"):
                return node
        return None

    def device_view(self):
        """The device window as sway shows it (shell, rect), or None."""
        node = self.device_node()
        return (node.get("shell"), node.get("rect")) if node else None


def pixels(path, x, y, width, height):
    """RGB bytes of a part of a PNG."""
    return subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8",
                           "rgb:-"], capture_output=True, check=True,
                          timeout=desktop.DEADLINE).stdout

