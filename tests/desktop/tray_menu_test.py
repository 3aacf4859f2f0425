#!/usr/bin/python3
"""The tray item's own menu (com.canonical.dbusmenu), as a panel that
draws it calls it: the program's Options menu from its resource, then the
device window's entry; each choice made in the device's own Options menu.

    tests/desktop/tray_menu_test.py --binary build/plain/host/kestrune [unittest args]
"""
import os
import subprocess
import sys

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import tray_case  # noqa: E402
from desktop import wait_for  # noqa: E402
from tray_case import TrayCase  # noqa: E402

MENU = "com.canonical.dbusmenu"


class TrayMenuTest(TrayCase):
    def setUp(self):
        super().setUp()
        self.desk.start_watcher()
        self.start_device()
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")
        self.assertEqual(str(self.item("Menu")), "/MenuBar")
        self.menu = self.bus.get_object(self.item_name, "/MenuBar")

    def layout(self):
        """The menu's entries: (id, label) each, "-" for a separator."""
        revision, (root, properties, children) = self.menu.GetLayout(
            0, -1, [], dbus_interface=MENU, timeout=desktop.DEADLINE)
        entries = []
        for child in children:
            number, props = int(child[0]), child[1]
            if str(props.get("type", "")) == "separator":
                entries.append((number, "-"))
            else:
                self.assertTrue(bool(props["enabled"]))
                entries.append((number, str(props["label"])))
        return entries

    def choose(self, label):
        number = dict((label, number) for number, label in self.layout())[label]
        self.menu.Event(number, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                        dbus_interface=MENU, timeout=desktop.DEADLINE)

    def visible_windows(self):
        return [line for line in self.console("windows") if " visible" in line]

    def stands(self, title):
        """Whether a visible window (not a menu item) is titled `title`,
        once the device has settled."""
        return self.console("settle") == [] and any(
            f'"{title}"' in line and "MenuItem" not in line for line in self.visible_windows())

    def test_the_layout_is_the_programs_menu_and_the_windows_entry(self):
        self.assertEqual([label for number, label in self.layout()],
                         ["Configuration", "-", "TurnOff", "-", "Status", "-", "Soft Reset", "-",
                          "About", "Quit", "-", "Show the device"])
        # The window's entry follows the window, and says so to the panel.
        monitor = self.watch_menu_layout()
        self.choose("Show the device")
        wait_for(self.window_mapped, what="the window shown")
        wait_for(lambda: self.layout()[-1][1] == "Hide the device", what="the entry to hide it")
        self.read_monitor_until(monitor, b"member=LayoutUpdated")
        self.choose("Hide the device")
        wait_for(lambda: not self.window_mapped(), what="the window hidden")
        wait_for(lambda: self.layout()[-1][1] == "Show the device", what="the entry to show it")
        # A click on the icon shows it too; the entry follows.
        self.call_item("Activate", 0, 0)
        wait_for(lambda: self.layout()[-1][1] == "Hide the device", what="the entry to hide it")

    def watch_menu_layout(self):
        """A dbus-monitor of the menu's LayoutUpdated, listening."""
        monitor = subprocess.Popen(
            ["dbus-monitor", "--session", f"type='signal',interface='{MENU}',member='LayoutUpdated'"],
            env=self.desk.env(), stdout=subprocess.PIPE, bufsize=0)
        self.addCleanup(monitor.wait)
        self.addCleanup(monitor.kill)
        monitor.seen = b""
        self.read_monitor_until(monitor, b"member=NameAcquired")
        return monitor

    def test_status_shows_the_status_panel_through_the_devices_menu(self):
        self.choose("Status")
        wait_for(self.window_mapped, what="the device window")
        # The program's main window, its status panel, stands; the menu it
        # was chosen in has gone.
        wait_for(lambda: self.stands("Kestrune"), what="the status panel")
        self.assertFalse(any(" PopupMenu " in line for line in self.visible_windows()))

    def test_configuration_opens_the_dialog(self):
        self.choose("Configuration")
        wait_for(self.window_mapped, what="the device window")
        wait_for(lambda: self.stands("Configuration"), what="the Configuration dialog")
        self.console('press "Cancel" in "Configuration"')
        wait_for(lambda: not self.stands("Configuration"), what="the dialog closed")

    def test_quit_ends_the_program_as_the_indicators_quit_does(self):
        self.choose("Quit")
        self.assertEqual(self.device.wait(timeout=desktop.DEADLINE), 0)
        # The indicator's Quit logs its two lines; the main window's would not.
        self.assertIn("> Kestrune Shutting Down\n", self.log())
        self.assertTrue(self.log().endswith("> ==========================\n"))


if __name__ == "__main__":
    tray_case.main()
