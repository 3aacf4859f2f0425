#!/usr/bin/python3
"""The tray display on a desktop of the test's own: a private session bus
with a stand-in status-notifier watcher and python-dbusmock's notification
daemon, an Xvfb X server, and kestrune on the simulated clock.

    tests/desktop/tray_test.py --binary build/plain/host/kestrune [unittest args]
"""
import os
import subprocess
import sys

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import tray_case  # noqa: E402
from desktop import wait_for  # noqa: E402
from tray_case import (HOSTILE, HOSTILE_HEAD, HOSTILE_HEAD_SHOWN, NOTIFICATIONS,  # noqa: E402
                       TrayCase, rgba)


RED, GREEN = (0xC0, 0, 0), (0, 0xFF, 0)


def shows(argb, colour):
    """Whether an icon has a few pixels of the gauge's `colour`."""
    pixels = [tuple(argb[i + 1:i + 4]) for i in range(0, len(argb), 4) if argb[i] == 0xFF]
    return sum(p == colour for p in pixels) >= 4


class TrayTest(TrayCase):
    def test_item_registers_with_an_icon_of_each_size_and_the_battery(self):
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device()
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")
        # The item registers at once; the tooltip and the icon come with
        # the display's first publish, together.
        wait_for(lambda: self.item("IconPixmap"), what="the display's first publish")
        self.assertEqual(self.item("Category"), "Hardware")
        self.assertEqual(self.item("Status"), "Active")
        self.assertEqual(self.item("ToolTip")[2], "Kestrune")
        self.assertEqual(self.item("ToolTip")[3], "80%, 2.0H")
        # Square images drawn for each size a panel may ask for (what they
        # show: tests/host/tray_icon_test.cc), the gauge red on batteries.
        self.assertEqual(self.icon_sizes(), [(s, s) for s in (16, 22, 24, 32, 48)])
        self.assertTrue(shows(self.icon(48), RED))
        self.assertFalse(shows(self.icon(48), GREEN))

        # A new percent repaints the indicator at its next refresh: one
        # new icon. External power turns it green.
        before = [self.icon(size) for size in (16, 48)]
        monitor = self.watch_new_icons()
        self.console("power percent 50")
        self.console("clock advance 5000")
        self.wait_until_the_item_shows(50)
        self.assertEqual(self.new_icons(monitor), 1)
        self.assertNotEqual([self.icon(size) for size in (16, 48)], before)
        self.console("power ac 1")
        self.console("clock advance 5000")
        wait_for(lambda: shows(self.icon(48), GREEN), what="the green gauge")
        self.assertFalse(shows(self.icon(48), RED))
        # The taskbar's clock moves on, the indicator stays as it was: no
        # new icon.
        shot = os.path.join(self.folder.name, "before.png")
        self.console("screenshot " + shot)
        monitor = self.watch_new_icons()
        self.console("clock advance 60000")
        self.console("screenshot " + shot.replace("before", "after"))
        changed = subprocess.run(["compare", "-metric", "AE", shot, shot.replace("before", "after"),
                                  "null:"], capture_output=True, text=True).stderr
        self.assertNotEqual(changed.split()[0], "0")  # the screen did change
        self.assertEqual(self.new_icons(monitor), 0)

    def watch_new_icons(self):
        return self.watch_signals("NewIcon")

    def new_icons(self, monitor):
        return self.stop_watching(monitor).count("member=NewIcon")

    def test_a_low_battery_prompt_is_a_notification_and_no_answers_it(self):
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device()
        self.console("power ac 0")
        self.console("power percent 5")
        self.console("clock advance 5000")  # the indicator shows it
        self.wait_until_the_item_shows(5)
        monitor = self.watch_signals("NewIcon", "NewStatus")
        self.console("clock advance 15000")  # the cycle at 20 s asks
        notify = wait_for(lambda: self.notifications("Notify"), what="the prompt's notification")
        # The status says so; the indicator's pixels did not change.
        signals = self.stop_watching(monitor)
        self.assertEqual((signals.count("member=NewStatus"), signals.count("member=NewIcon")), (1, 0))
        self.assertEqual(len(notify), 1)
        app, replaces, icon, summary, body, actions, hints, timeout = notify[0]
        self.assertEqual((app, summary, body),
                         ("Kestrune", "Kestrune", "Battery Low, Go To Sleep?\n5%, 7.5M"))
        self.assertEqual([str(a) for a in actions], ["Yes", "Yes", "No", "No"])
        self.assertEqual(int(timeout), 0)
        self.assertEqual(self.item("Status"), "NeedsAttention")

        # The daemon's first id is 1.
        mock = self.bus.get_object(NOTIFICATIONS, "/org/freedesktop/Notifications")
        mock.EmitSignal(NOTIFICATIONS, "ActionInvoked", "us", [dbus.UInt32(1), "No"],
                        dbus_interface="org.freedesktop.DBus.Mock")
        wait_for(lambda: self.console("settle") == [] and self.value("Ok2Sleep") == "dword:00000001",
                 what="the answer")
        self.assertIn("NotifyBatt: You answered NO\n", self.log())
        wait_for(lambda: self.notifications("CloseNotification"), what="the notification's close")
        self.assertEqual([int(a[0]) for a in self.notifications("CloseNotification")], [1])
        wait_for(lambda: self.item("Status") == "Active", what="the status")
        self.console("clock advance 20000")
        self.assertIn("Sleepmode is disabled\n", self.log())

    def test_a_standing_prompt_shows_the_figures_of_the_moment_in_place(self):
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device()
        self.low_battery_prompt()  # at 20 s: notification 1
        question = "Battery Low, Go To Sleep?\n"

        def sent_again():
            return [args for args in self.notifications("Notify") if int(args[1]) != 0]

        # The reading moves (25 s), then the laptop is plugged in (30 s):
        # each time the question is sent again in place of notification 1,
        # saying what the indicator says, with the panel's icon.
        for step, (change, words, colour) in enumerate(
                [("power percent 30", "30%, ", RED), ("power ac 1", "30%, CHRG", GREEN)], 1):
            with self.subTest(change=change):
                self.console(change)
                self.console("clock advance 5000")
                self.wait_until_the_item_shows(30)
                wait_for(lambda: words in str(self.item("ToolTip")[3]), what=words)
                again = wait_for(lambda: len(sent_again()) == step and sent_again(),
                                 what="the question sent again")
                app, replaces, app_icon, summary, body, actions, hints, timeout = again[-1]
                self.assertEqual(int(replaces), 1)
                self.assertEqual(str(body), question + str(self.item("ToolTip")[3]))
                self.assertEqual([str(a) for a in actions], ["Yes", "Yes", "No", "No"])
                self.assertEqual(int(hints["urgency"]), 2)
                icon = self.icon(48)
                self.assertEqual(bytes(hints["image-data"][6]), rgba(icon))
                self.assertTrue(shows(icon, colour))
        # What leaves the indicator alone sends nothing again: a new prompt
        # (the power-restored box at 40 s, sent after any sending of the
        # question it brought) and the taskbar's clock (60 s).
        self.console("clock advance 10000")
        wait_for(lambda: len(self.shown_notifications()) == 2, what="the power-restored box")
        self.console("clock advance 20000")
        self.console("settle")
        self.item("Status")  # a round trip behind the device's calls
        self.assertEqual(len(sent_again()), 2)
        self.assertEqual(len(self.notifications("Notify")), 4)
        # The one shown answers as the first did.
        mock = self.bus.get_object(NOTIFICATIONS, "/org/freedesktop/Notifications")
        mock.EmitSignal(NOTIFICATIONS, "ActionInvoked", "us", [dbus.UInt32(1), "No"],
                        dbus_interface="org.freedesktop.DBus.Mock")
        wait_for(lambda: "You answered" in self.log(), what="the answer")
        self.assertIn("NotifyBatt: You answered NO\n", self.log())
        closes = wait_for(lambda: self.notifications("CloseNotification"), what="the close")
        self.assertEqual([int(a[0]) for a in closes], [1])

    def test_unanswered_boxes_close_their_notifications_when_the_device_resets(self):
        with open(os.path.join(self.device_dir, "registry.reg"), "a") as f:
            f.write("\"Reboot\"=dword:00000001\n")
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device()
        self.low_battery_prompt()  # at 20 s
        self.console("clock advance 20000")  # 40 s: the device sleeps
        self.console("device wake")
        self.console("clock advance 20000")
        self.console("clock advance 20000")  # 80 s: asks to reboot
        wait_for(lambda: len(self.notifications("Notify")) == 2, what="the reboot prompt")
        self.assertEqual(self.notifications("CloseNotification"), [])
        self.console("clock advance 20000")  # 100 s: nobody answered, it resets
        self.assertIn("device console on",
                      desktop.read_line(self.device.stdout, "the restart's readiness line"))
        # Sent before the program started again, but from its own
        # connection: the daemon may answer the test's question first.
        closes = wait_for(lambda: len(self.notifications("CloseNotification")) >= 2 and
                          self.notifications("CloseNotification"), what="the notifications' close")
        self.assertEqual(sorted(int(a[0]) for a in closes), [1, 2])
        # The program starts again, on a battery as low as before: it asks
        # again, from an item registered again.
        wait_for(lambda: len(self.notifications("Notify")) == 3, what="the new prompt")
        wait_for(lambda: self.watcher_items().count(self.item_name) == 2, what="the new registration")

    def test_without_a_watcher_the_window_shows_and_a_later_watcher_gets_the_item(self):
        self.start_device()
        wait_for(lambda: self.stderr_text(), what="the fallback line")
        self.assertEqual(self.stderr_text(),
                         "kestrune: --display tray: no status-notifier watcher on the session bus "
                         "(no panel with a tray?); showing the device window\n")
        self.assertTrue(wait_for(lambda: self.window_mapped(), what="the device window"))
        self.desk.start_watcher()
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")

    def test_a_watcher_that_refuses_the_item_is_quoted_as_one_line_of_text(self):
        self.desk.start_watcher()
        self.refuse("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                    "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", "s", "")
        self.start_device()
        wait_for(lambda: self.stderr_text(), what="the fallback line")
        # Escaped, and the reason cut at 160 bytes.
        why = "the status-notifier watcher refused the item: "
        cut = 160 - len(why) - len(HOSTILE_HEAD)
        self.assertEqual(self.stderr_text(),
                         "kestrune: --display tray: " + why + HOSTILE_HEAD_SHOWN + "x" * cut +
                         f"... ({len(why) + len(HOSTILE) - 160} more bytes); "
                         "showing the device window\n")
        self.assertTrue(wait_for(lambda: self.window_mapped(), what="the device window"))

    def test_a_watcher_that_refuses_without_words_is_named_by_its_error(self):
        self.desk.start_watcher()
        self.refuse("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                    "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", "s", "",
                    words="")
        self.start_device()
        wait_for(lambda: self.stderr_text(), what="the fallback line")
        self.assertEqual(self.stderr_text(),
                         "kestrune: --display tray: the status-notifier watcher refused the item: "
                         "org.freedesktop.DBus.Error.Failed; showing the device window\n")

    def test_without_a_session_bus_the_line_says_what_is_missing(self):
        self.start_device(without=("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"))
        wait_for(lambda: self.stderr_text(), what="the fallback line")
        self.assertEqual(self.stderr_text(),
                         "kestrune: --display tray: no session bus (neither "
                         "DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set); "
                         "showing the device window\n")
        self.assertTrue(wait_for(lambda: self.window_mapped(), what="the device window"))

    def test_activate_shows_and_hides_the_window_and_the_context_request_opens_the_menu(self):
        self.desk.start_watcher()
        self.start_device()
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")
        self.assertFalse(self.window_mapped())
        self.call_item("Activate", 0, 0)
        window = wait_for(self.window_mapped, what="the window shown")
        # Titled with the program's name (window_mapped looks for it), with
        # its icon: the 32x32 image of its icon resource.
        icon = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], env=self.desk.env(),
                              capture_output=True, text=True).stdout
        self.assertIn("Icon (32 x 32)", icon)
        self.call_item("Activate", 0, 0)
        wait_for(lambda: not self.window_mapped(), what="the window hidden")
        icon = bytes(self.item("IconPixmap")[0][2])
        self.call_item("ContextMenu", 0, 0)
        wait_for(self.window_mapped, what="the window shown")
        self.wait_for_options_menu()
        # The menu covers part of the indicator: the icon stays its own.
        self.assertEqual(bytes(self.item("IconPixmap")[0][2]), icon)
        self.console("key escape")
        self.assertFalse(self.options_menu_open())
        # The item's own menu, which panels draw: tray_menu_test.py.

    def test_the_shown_window_lets_the_screen_sleep(self):
        # A battery saver keeps no screen awake: no inhibition asked of
        # the desktop's screensaver, from the start or while shown.
        self.desk.start_screensaver()
        self.desk.start_watcher()
        self.start_device()
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")
        self.call_item("Activate", 0, 0)
        wait_for(self.window_mapped, what="the window shown")
        self.console("settle")
        self.assertEqual(self.mock_calls("org.freedesktop.ScreenSaver",
                                         "/org/freedesktop/ScreenSaver"), [])

    def options_menu_open(self):
        windows = self.console("windows")
        return any(" PopupMenu " in line and " visible" in line for line in windows) and \
            any('MenuItem "Configuration"' in line for line in windows)

    def wait_for_options_menu(self):
        # The indicator's Options menu, as a hold on it opens it.
        wait_for(lambda: self.console("settle") == [] and self.options_menu_open(),
                 what="the Options menu")

if __name__ == "__main__":
    tray_case.main()
