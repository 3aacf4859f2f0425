#!/usr/bin/python3
"""Starting kestrune again while it runs in the tray (tray_case.py): from
the application menu the hidden device window shows; with --background,
as the login starts it, nothing shows, not even with no panel's tray.

    tests/desktop/second_start_test.py --binary build/plain/host/kestrune [unittest args]
"""
import os
import subprocess
import sys

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import tray_case  # noqa: E402
from desktop import wait_for  # noqa: E402


class SecondStartTest(tray_case.TrayCase):
    percent = 80  # the simulated battery's at start

    def start_again(self, *options):
        """A second kestrune on the folder, as a desktop starts it: its
        exit code and what it said."""
        env = self.desk.env()
        env["SDL_VIDEODRIVER"] = "x11"
        again = subprocess.run([tray_case.BINARY, "--display", "tray", "--device-dir",
                                self.device_dir, *options], env=env, capture_output=True,
                               text=True, timeout=desktop.DEADLINE)
        return again.returncode, again.stdout + again.stderr

    def past_the_display(self):
        """Returns once the display has done what it was asked before: a
        new battery figure repaints the indicator, and the display
        publishes the new pixels after whatever it had queued."""
        wait_for(lambda: self.desk.has_name(self.item_name), what="the item on the bus")
        wait_for(lambda: self.item("IconPixmap"), what="the display's first publish")
        icon = bytes(self.item("IconPixmap")[0][2])
        self.percent -= 1
        self.console(f"power percent {self.percent}")
        self.console("clock advance 5000")  # the indicator's next refresh
        wait_for(lambda: bytes(self.item("IconPixmap")[0][2]) != icon, what="the new icon")

    def test_a_start_from_the_menu_shows_the_window_and_a_login_start_does_not(self):
        self.desk.start_watcher()
        self.start_device()
        self.past_the_display()
        self.assertIsNone(self.window_mapped())

        self.assertEqual(self.start_again("--background"), (0, ""))
        self.past_the_display()
        self.assertIsNone(self.window_mapped())

        self.assertEqual(self.start_again(), (0, ""))
        wait_for(self.window_mapped, what="the device window")

    def test_a_window_a_second_start_showed_stays_after_the_prompt(self):
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device()
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")
        self.low_battery_prompt()
        window = wait_for(self.window_mapped, what="the window shown for the prompt")
        # The user asks for the window while the prompt stands: it is theirs.
        self.assertEqual(self.start_again(), (0, ""))
        mock = self.bus.get_object(tray_case.NOTIFICATIONS, "/org/freedesktop/Notifications")
        mock.EmitSignal(tray_case.NOTIFICATIONS, "ActionInvoked", "us", [dbus.UInt32(1), "No"],
                        dbus_interface="org.freedesktop.DBus.Mock")
        wait_for(lambda: self.item("Status") == "Active", what="the prompt gone")
        self.console("settle")
        self.assertEqual(self.window_mapped(), window)

    def test_a_login_start_without_a_tray_keeps_the_window_hidden(self):
        self.start_device(options=("--background",))
        wait_for(self.stderr_text, what="the line about the tray")
        self.assertEqual(self.stderr_text(),
                         "kestrune: --display tray: no status-notifier watcher on the session bus "
                         "(no panel with a tray?); the device window stays hidden "
                         "(--background)\n")
        self.past_the_display()
        self.assertIsNone(self.window_mapped())
        # The panel comes up: the item is there; the user asks for the window.
        self.desk.start_watcher()
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")
        self.call_item("Activate", 0, 0)
        wait_for(self.window_mapped, what="the device window")


if __name__ == "__main__":
    tray_case.main()
