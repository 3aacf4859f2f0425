#!/usr/bin/python3
"""The tray display's prompts and notices as desktop notifications, on a
desktop of the test's own (tray_case.py): python-dbusmock's notification
daemon on a private session bus, its login manager on a private system
bus, an Xvfb X server, and kestrune on the simulated clock.

    tests/desktop/notification_test.py --binary build/plain/host/kestrune [unittest args]
"""
import os
import sys

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import tray_case  # noqa: E402
from desktop import wait_for  # noqa: E402
from tray_case import (HOSTILE, HOSTILE_HEAD, HOSTILE_HEAD_SHOWN, NOTIFICATIONS,  # noqa: E402
                       TrayCase, rgba)

NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
LOGIN = "org.freedesktop.login1"
MANAGER = "org.freedesktop.login1.Manager"


class NotificationTest(TrayCase):
    def answer(self, note_id, button):
        """The daemon says the user chose `button` in notification
        `note_id`."""
        mock = self.bus.get_object(NOTIFICATIONS, NOTIFICATIONS_PATH)
        mock.EmitSignal(NOTIFICATIONS, "ActionInvoked", "us", [dbus.UInt32(note_id), button],
                        dbus_interface="org.freedesktop.DBus.Mock")

    def answered(self):
        """The device settled after the low-battery prompt's NO."""
        return self.console("settle") == [] and self.value("Ok2Sleep") == "dword:00000001"

    def test_a_prompt_says_what_to_decide_on_and_how_urgent_it_is(self):
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device()
        self.low_battery_prompt()  # at 20 s
        # Plugged in during the decision wait: the power-restored box at
        # 40 s, beside the unanswered question, which shows the figures of
        # the moment too (tray_test.py).
        self.console("power ac 1")
        self.console("clock advance 20000")
        wait_for(lambda: len(self.shown_notifications()) == 2, what="the power-restored box")
        icon = max(self.item("IconPixmap"), key=lambda p: int(p[0]) * int(p[1]))
        cases = [("Battery Low, Go To Sleep?\n5%, CHRG", 2, ["Yes", "Yes", "No", "No"]),
                 ("ABORTED! Power Restored!\n5%, CHRG", 1, ["OK", "OK"])]
        for (app, replaces, app_icon, summary, body, actions, hints, timeout), case in zip(
                self.shown_notifications().values(), cases):
            with self.subTest(body=case[0]):
                self.assertEqual((str(app), str(summary), str(body)), ("Kestrune", "Kestrune", case[0]))
                self.assertEqual(int(hints["urgency"]), case[1])
                self.assertEqual([str(a) for a in actions], case[2])
                self.assertEqual(str(hints["desktop-entry"]), "kestrune")
                self.assertEqual(int(timeout), 0)
                # The panel's icon as it stood: the largest picture, as
                # RGBA bytes.
                width, height, stride, alpha, bits, channels, data = hints["image-data"]
                self.assertEqual((int(width), int(height), int(stride), bool(alpha), int(bits),
                                  int(channels)), (int(icon[0]), int(icon[1]), 4 * int(icon[0]),
                                                   True, 8, 4))
                self.assertEqual(bytes(data), rgba(bytes(icon[2])))

    def test_a_daemon_that_comes_later_gets_the_standing_prompt(self):
        self.desk.start_watcher()
        self.start_device()
        self.console("power ac 0")
        self.console("power percent 5")
        self.console("clock advance 20000")  # the prompt, with no daemon to show it
        wait_for(lambda: "no desktop notification for a prompt" in self.stderr_text(),
                 what="the failed notification")
        first = self.desk.start_notifications()
        wait_for(lambda: self.notifications("Notify"), what="the prompt for the new daemon")
        # Restarted: the new one has it too, and answers it.
        first.terminate()
        first.wait(timeout=desktop.DEADLINE)
        self.desk.start_notifications()
        notify = wait_for(lambda: self.notifications("Notify"), what="the prompt again")
        self.assertEqual(str(notify[0][4]), "Battery Low, Go To Sleep?\n5%, 7.5M")
        self.answer(1, "No")
        wait_for(lambda: "You answered" in self.log(), what="the answer")
        self.assertIn("NotifyBatt: You answered NO\n", self.log())
        wait_for(lambda: self.notifications("CloseNotification"), what="the notification's close")

    def test_the_window_a_prompt_showed_goes_with_the_last_prompt(self):
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device()
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")
        self.assertIsNone(self.window_mapped())
        self.low_battery_prompt()
        wait_for(self.window_mapped, what="the window shown for the prompt")
        self.answer(1, "No")
        wait_for(self.answered, what="the answer")
        wait_for(lambda: not self.window_mapped(), what="the window hidden again")

    def test_a_daemons_refusal_is_one_line_of_text_on_stderr(self):
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.refuse(NOTIFICATIONS, NOTIFICATIONS_PATH, NOTIFICATIONS, "Notify", "susssasa{sv}i",
                    "u")
        self.start_device()
        self.console("power ac 0")
        self.console("power percent 5")
        self.console("clock advance 20000")
        wait_for(lambda: "no desktop notification" in self.stderr_text(),
                 what="the failed notification")
        # Escaped, and cut at 160 bytes.
        self.assertEqual(self.stderr_text(),
                         "kestrune: --display tray: no desktop notification for a prompt: " +
                         HOSTILE_HEAD_SHOWN + "x" * (160 - len(HOSTILE_HEAD)) +
                         f"... ({len(HOSTILE) - 160} more bytes)\n")

    def test_a_window_the_user_showed_stays_after_the_prompt(self):
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device()
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")
        # Shown before the prompt.
        self.call_item("Activate", 0, 0)
        window = wait_for(self.window_mapped, what="the window shown")
        self.low_battery_prompt()
        self.answer(1, "No")
        wait_for(self.answered, what="the answer")
        wait_for(lambda: self.item("Status") == "Active", what="the prompt gone")
        self.assertEqual(self.window_mapped(), window)
        # Hidden, then shown by the prompt and taken over by the user (hidden
        # and shown again with the icon) before the answer.
        self.call_item("Activate", 0, 0)
        wait_for(lambda: not self.window_mapped(), what="the window hidden")
        self.console("clock advance 40000")  # the next cycle, at 60 s, asks again
        wait_for(lambda: len(self.notifications("Notify")) == 2, what="the second prompt")
        wait_for(self.window_mapped, what="the window shown for the prompt")
        self.call_item("Activate", 0, 0)
        wait_for(lambda: not self.window_mapped(), what="the window hidden")
        self.call_item("Activate", 0, 0)
        wait_for(self.window_mapped, what="the window shown")
        self.answer(2, "No")
        wait_for(lambda: self.item("Status") == "Active", what="the prompt gone")
        self.console("settle")
        self.assertEqual(self.window_mapped(), window)

    def test_only_the_daemon_answers_a_prompt(self):
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device()
        self.low_battery_prompt()  # notification 1
        device = self.bus.get_name_owner(self.item_name)
        # Each forged answer says Yes, to everyone (as the daemon's are
        # sent) and to the device alone (which no match of the bus holds
        # back).
        forgeries = [(NOTIFICATIONS_PATH, 1, None), (NOTIFICATIONS_PATH, 1, device)]
        # Another client of the session bus, on the daemon's path and
        # interface, for the id the daemon gave. Its round trip to the bus
        # after them: the bus has passed them on by then.
        forger = dbus.bus.BusConnection(self.desk.bus_address)
        self.addCleanup(forger.close)
        for path, note_id, destination in forgeries:
            forged = dbus.lowlevel.SignalMessage(path, NOTIFICATIONS, "ActionInvoked")
            forged.append(dbus.UInt32(note_id), "Yes")
            if destination:
                forged.set_destination(destination)
            forger.send_message(forged)
        forger.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetId(
            dbus_interface="org.freedesktop.DBus", timeout=desktop.DEADLINE)
        # The daemon's own connection, from another path of its, and for
        # an id it never gave (each sent before the mock's reply).
        mock = self.bus.get_object(NOTIFICATIONS, NOTIFICATIONS_PATH)
        mock.AddMethod(NOTIFICATIONS, "Forge", "sus", "",
                       "m = dbus.lowlevel.SignalMessage(args[0], '%s', 'ActionInvoked')\n"
                       "m.append(dbus.UInt32(args[1]), 'Yes')\n"
                       "if args[2]: m.set_destination(args[2])\n"
                       "self.connection.send_message(m)" % NOTIFICATIONS,
                       dbus_interface="org.freedesktop.DBus.Mock")
        for path, note_id, destination in [("/elsewhere", 1, ""), ("/elsewhere", 1, device),
                                           (NOTIFICATIONS_PATH, 2, ""),
                                           (NOTIFICATIONS_PATH, 2, device)]:
            mock.Forge(path, dbus.UInt32(note_id), destination, dbus_interface=NOTIFICATIONS,
                       timeout=desktop.DEADLINE)
        # The daemon's own answer, on its path, for its id: the first the
        # device takes.
        self.answer(1, "No")
        wait_for(lambda: "You answered" in self.log(), what="the answer")
        self.assertIn("NotifyBatt: You answered NO\n", self.log())

    def start_logind(self):
        """The login manager on the desktop's system bus, and the test's
        connection to it."""
        self.desk.start_system_bus()
        self.desk.start_logind()
        self.system_bus = dbus.bus.BusConnection(self.desk.system_bus_address)
        self.addCleanup(self.system_bus.close)
        return self.system_bus.get_object(LOGIN, "/org/freedesktop/login1")

    @staticmethod
    def refuse_suspend(logind, message, error):
        """Every Suspend from now on answered with the D-Bus error
        `error` (its name after org.freedesktop.DBus.Error.)."""
        logind.AddMethod(MANAGER, "Suspend", "b", "",
                         f"raise dbus.exceptions.DBusException({message!r}, "
                         f"name='org.freedesktop.DBus.Error.{error}')",
                         dbus_interface="org.freedesktop.DBus.Mock")

    def notices(self):
        """The notifications raised without actions: (urgency, body)."""
        return [(int(hints["urgency"]), str(body))
                for app, replaces, icon, summary, body, actions, hints, timeout
                in self.notifications("Notify") if not actions]

    def test_a_blocked_and_refused_sleep_is_told_once_a_cause(self):
        logind = self.start_logind()
        # Held (their file descriptors kept open) for the test's length.
        self.inhibitors = [logind.Inhibit("sleep", "Backup tool", "Writing the nightly backup", "block",
                               dbus_interface=MANAGER, timeout=desktop.DEADLINE),
                logind.Inhibit("sleep:shutdown", "Chat", "Saying goodbye", "delay",
                               dbus_interface=MANAGER, timeout=desktop.DEADLINE)]
        # As logind answers a session that is not the active one.
        self.refuse_suspend(logind, "Interactive authentication required.",
                            "InteractiveAuthorizationRequired")
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device(options=("--actions", "logind"))
        self.low_battery_prompt()
        said = ["sleep inhibited by Backup tool: Writing the nightly backup",
                "sleep delayed by Chat: Saying goodbye",
                "suspend: Interactive authentication required."]
        # On the desktop, each as a sentence.
        told = [(1, line[0].upper() + line[1:]) for line in said]
        self.console("clock advance 20000")  # 40 s: the sleep, refused
        wait_for(lambda: len(self.notices()) == 3, what="the notices")
        self.assertEqual(self.notices(), told)
        for line in said:
            self.assertIn(f"kestrune: {line}\n", self.stderr_text())
        # The next cycle (60 s) tries again at 80 s for the same causes:
        # said on stderr each time, told once.
        for _ in range(2):
            self.console("clock advance 20000")
        self.console("settle")
        self.assertEqual(self.stderr_text().count("kestrune: " + said[2]), 2)
        self.notifications("Notify")  # the daemon's round trip after the device's calls
        self.assertEqual(self.notices(), told)

    def test_a_cause_that_went_and_came_back_is_told_again(self):
        logind = self.start_logind()

        def inhibit():
            return logind.Inhibit("sleep", "Backup tool", "Writing the nightly backup", "block",
                                  dbus_interface=MANAGER, timeout=desktop.DEADLINE)

        def inhibitors():
            return logind.ListInhibitors(dbus_interface=MANAGER, timeout=desktop.DEADLINE)

        held = inhibit()
        # Refused for the test's length, as logind answers a session that
        # is not the active one.
        self.refuse_suspend(logind, "Not now", "AccessDenied")
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device(options=("--actions", "logind"))
        self.low_battery_prompt()  # at 20 s
        inhibited = (1, "Sleep inhibited by Backup tool: Writing the nightly backup")
        refused = (1, "Suspend: Not now")

        def after_sleeps(count, what):
            # The sleeps at 40 s, 80 s, ...: each cycle's, 40 s apart.
            for _ in range(2 * count):
                self.console("clock advance 20000")
            self.console("settle")
            self.notifications("Notify")  # the daemon's round trip after the device's calls
            return wait_for(lambda: len(self.notices()) == len(what) and self.notices(),
                            what=f"{len(what)} notices")

        # Blocked by both at 40 s and 80 s: each told once.
        self.assertEqual(after_sleeps(2, [inhibited, refused]), [inhibited, refused])
        # The backup ends: the sleep at 120 s meets the refusal alone,
        # still told; the inhibitor taken again blocks the one at 160 s,
        # told again.
        os.close(held.take())
        wait_for(lambda: not inhibitors(), what="the inhibitor let go")
        self.assertEqual(after_sleeps(1, [inhibited, refused]), [inhibited, refused])
        held = inhibit()
        self.assertEqual(after_sleeps(1, [inhibited, refused, inhibited]),
                         [inhibited, refused, inhibited])
        self.assertEqual(self.stderr_text().count("kestrune: sleep inhibited by Backup tool"), 3)
        self.assertEqual(self.stderr_text().count("kestrune: suspend: Not now"), 4)
        os.close(held.take())

    def test_a_notice_no_daemon_saw_is_told_the_next_time(self):
        logind = self.start_logind()
        self.refuse_suspend(logind, "Not now", "AccessDenied")
        self.desk.start_watcher()
        self.start_device(options=("--actions", "logind"))
        # The display is up (the notices' way to the desktop with it)
        # before the simulated minutes run in a moment.
        wait_for(lambda: self.item_name in self.watcher_items(), what="the registration")
        self.console("power ac 0")
        self.console("power percent 5")
        self.console("clock advance 40000")  # asked at 20 s, refused at 40 s
        wait_for(lambda: "no desktop notification for a notice" in self.stderr_text(),
                 what="the notice nobody showed")
        self.desk.start_notifications()
        self.console("clock advance 40000")  # refused again at 80 s
        wait_for(self.notices, what="the notice")
        self.assertEqual(self.notices(), [(1, "Suspend: Not now")])

    def test_a_refused_reset_is_told(self):
        with open(os.path.join(self.device_dir, "registry.reg"), "a") as f:
            f.write("\"Reboot\"=dword:00000001\n")
        self.start_logind()
        self.desk.start_watcher()
        self.desk.start_notifications()
        self.start_device(options=("--actions", "logind"))
        self.low_battery_prompt()  # at 20 s
        # 40 s: asked of logind, which does not take the device down; 60 s:
        # the next cycle, 80 s the reset prompt, 100 s the reset, refused.
        for _ in range(4):
            self.console("clock advance 20000")
        refusal = "reset: rebooting this computer is not allowed (--allow-reboot)"
        wait_for(self.notices, what="the notice")
        self.assertEqual(self.notices(), [(1, "R" + refusal[1:])])
        # The reset prompt before it is a question: critical.
        reboot = [hints for app, replaces, icon, summary, body, actions, hints, timeout
                  in self.notifications("Notify") if "Reboot?" in body]
        self.assertEqual([int(hints["urgency"]) for hints in reboot], [2])
        self.assertIn(f"kestrune: {refusal}\n", self.stderr_text())

if __name__ == "__main__":
    tray_case.main()
