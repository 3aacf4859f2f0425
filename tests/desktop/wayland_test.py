#!/usr/bin/python3
"""The displays in a Wayland session of the test's own (wayland.py: sway
headless with XWayland, waybar's tray, a private session bus, a virtual
pointer): the device window through SDL's wayland driver and through
XWayland, and the tray item in waybar's tray, clicked as a user would.
The test fails, never skips, when the session cannot start.

    tests/desktop/wayland_test.py --binary build/plain/host/kestrune \\
        --pointer build/plain/tests/desktop/wl_pointer [unittest args]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import wayland  # noqa: E402
from desktop import Console, wait_for  # noqa: E402
from tray_case import DeviceCase  # noqa: E402

BINARY = None
POINTER = None
ITEM = "org.kde.StatusNotifierItem"
PLATE = (0x1E, 0x22, 0x27)  # the icon's plate (host/display/tray_icon.cc)
SCREEN = (240, 320)  # the device's screen (qvga)


class WaylandTest(DeviceCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.session = wayland.Session(folder.name)
        self.addCleanup(self.session.stop)
        self.session.start_bus()
        self.session.start_sway()
        self.bus = dbus.bus.BusConnection(self.session.bus_address)
        self.addCleanup(self.bus.close)
        self.device = None
        self.console = None

    def start_device(self, display, x11=False):
        session = self.session
        device_dir = session.make_folder(session.path("device"))
        env = session.env(x11=x11)
        env["SDL_VIDEODRIVER"] = "x11" if x11 else "wayland"
        self.stderr = open(session.path("stderr.txt"), "w+")
        self.addCleanup(self.stderr.close)
        self.device = session.spawn([BINARY, "--clock", "sim", "--display", display,
                                     "--device-dir", device_dir], env=env,
                                    stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        self.addCleanup(self.stop_device)
        line = desktop.read_line(self.device.stdout, "the device's readiness line")
        self.assertIn("device console on", line, self.stderr_text())
        self.console = Console(os.path.join(device_dir, "console.sock"))
        self.item_name = f"{ITEM}-{self.device.pid}-1"

    def registered(self):
        watcher = self.bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
        items = watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                            dbus_interface=dbus.PROPERTIES_IFACE, timeout=desktop.DEADLINE)
        return any(self.item_name in str(item) for item in items)

    def call_item(self, method):
        obj = self.bus.get_object(self.item_name, "/StatusNotifierItem")
        getattr(obj, method)(0, 0, dbus_interface=ITEM, timeout=desktop.DEADLINE)

    def shows_the_device_screen(self, shell):
        """The device window, from `shell`, showing the device's screen:
        what the console's screenshot has, where the window scales it."""
        view = self.session.device_view()
        if not view or view[0] != shell:
            return False
        rect = view[1]
        shot = os.path.join(self.session.folder, "device.png")
        self.console("screenshot " + shot)
        scale = max(1, min(rect["width"] // SCREEN[0], rect["height"] // SCREEN[1]))
        left = rect["x"] + (rect["width"] - SCREEN[0] * scale) // 2
        top = rect["y"] + (rect["height"] - SCREEN[1] * scale) // 2
        grim = self.session.screenshot("output.png")
        # A few points of the screen: the taskbar, the desktop below it.
        for x, y in ((5, 5), (120, 13), (120, 200), (230, 310)):
            device = wayland.pixels(shot, x, y, 1, 1)
            shown = wayland.pixels(grim, left + x * scale, top + y * scale, 1, 1)
            if max(abs(a - b) for a, b in zip(device, shown)) > 8:
                return False
        return True

    # ---- the tests ----

    def test_the_sdl_display_shows_the_device_with_sdls_wayland_driver(self):
        self.start_device("sdl")
        wait_for(lambda: self.shows_the_device_screen("xdg_shell"), what="the device window")
        self.assertEqual(self.stderr_text(), "")
        # The screen may sleep while it shows: the window holds no idle
        # inhibitor of its own.
        self.assertEqual(self.session.device_node()["idle_inhibitors"]["application"], "none")

    def test_the_item_in_waybars_tray_its_menu_and_the_window(self):
        session = self.session
        session.start_waybar()
        session.start_pointer(POINTER)
        self.start_device("tray")
        wait_for(self.registered, what="the item in waybar's tray")
        icon = wait_for(self.icon_in_the_bar, what="the icon drawn in the bar")
        self.assertIsNone(session.device_view())

        # A click shows the window, through SDL's wayland driver; another
        # hides it.
        session.click(*icon)
        wait_for(lambda: self.shows_the_device_screen("xdg_shell"), what="the window shown")
        session.click(*icon)
        wait_for(lambda: session.device_view() is None, what="the window hidden")

        # A right click opens the item's menu; its last entry shows the
        # device.
        before = session.screenshot("before-menu.png")
        session.click(*icon, button="right")
        menu = wait_for(lambda: self.menu_below_the_bar(before), what="the item's menu")
        session.screenshot("menu.png")
        last_row = self.text_rows(menu)[-1]
        session.click(menu[0] + 30, last_row)
        wait_for(lambda: self.shows_the_device_screen("xdg_shell"), what="the window shown")

    def test_the_tray_shows_the_device_through_xwayland(self):
        self.session.start_waybar()
        self.start_device("tray", x11=True)
        wait_for(self.registered, what="the item in waybar's tray")
        self.call_item("Activate")
        wait_for(lambda: self.shows_the_device_screen("xwayland"), what="the window shown")
        self.call_item("Activate")
        wait_for(lambda: self.session.device_view() is None, what="the window hidden")

    # ---- reading the output ----

    def icon_in_the_bar(self):
        """The centre of the item's icon in the bar: the run of the icon's
        plate colour along the bar's middle row, or None."""
        shot = self.session.screenshot("bar.png")
        row = wayland.pixels(shot, 0, wayland.BAR_HEIGHT // 2, wayland.WIDTH, 1)
        xs = [x for x in range(wayland.WIDTH)
              if all(abs(row[3 * x + i] - PLATE[i]) <= 6 for i in range(3))]
        if len(xs) < 6:
            return None
        return (xs[0] + xs[-1]) // 2, wayland.BAR_HEIGHT // 2

    def menu_below_the_bar(self, before):
        """The box (left, top, right, bottom) of what appeared below the bar
        since `before`: the item's menu, or None."""
        after = self.session.screenshot("after-menu.png")
        width, height = wayland.WIDTH, wayland.HEIGHT - wayland.BAR_HEIGHT
        old = wayland.pixels(before, 0, wayland.BAR_HEIGHT, width, height)
        new = wayland.pixels(after, 0, wayland.BAR_HEIGHT, width, height)
        left, top, right, bottom = width, height, -1, -1
        for y in range(0, height, 2):
            for x in range(0, width, 2):
                i = 3 * (y * width + x)
                if old[i:i + 3] != new[i:i + 3]:
                    left, top = min(left, x), min(top, y)
                    right, bottom = max(right, x), max(bottom, y)
        if right - left < 40 or bottom - top < 60:
            return None
        return left, top + wayland.BAR_HEIGHT, right, bottom + wayland.BAR_HEIGHT

    def text_rows(self, box):
        """The middles of the rows of text in `box` of the menu's picture."""
        left, top, right, bottom = box
        shot = os.path.join(self.session.folder, "menu.png")
        part = wayland.pixels(shot, left, top, right - left, bottom - top)
        width = right - left
        background = part[3 * (5 * width + width // 2):][:3]
        rows, band = [], None
        for y in range(bottom - top):
            line = part[3 * y * width:3 * (y + 1) * width]
            inked = any(abs(line[i] - background[i % 3]) > 80 for i in range(30, len(line) - 30))
            if inked and band is None:
                band = y
            elif not inked and band is not None:
                rows.append(top + (band + y) // 2)
                band = None
        return rows


def main():
    global BINARY, POINTER
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--pointer", required=True)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    POINTER = os.path.abspath(args.pointer)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
