#!/usr/bin/python3
"""The README's pictures of the tray display on a real desktop: Xvfb with
xfce4-panel (whose tray hosts the status-notifier item) and dunst (the
notification daemon), kestrune on the simulated clock.

    tests/desktop/screenshots.py [--binary PATH] [--out DIR]

Writes OUT/tray-panel.png (the indicator in the panel, its tooltip shown),
OUT/tray-menu.png (the item's menu on a right click) and OUT/tray-prompt.png
(the low-battery prompt: its notification, and the device window that came
up with it). OUT defaults to docs/.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/plain/host/kestrune"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder, desktop.Desktop(folder) as desk:
        desk.start_bus()
        desk.start_x("800x520x24")
        desk.start_panel()
        desk.start_dunst()
        env = desk.env()
        subprocess.run(["xsetroot", "-solid", "#3a5a7a"], env=env, check=True)
        env["SDL_VIDEODRIVER"] = "x11"
        device_dir = os.path.join(folder, "device")
        device = subprocess.Popen([args.binary, "--clock", "sim", "--display", "tray",
                                   "--device-dir", device_dir], env=env, stdout=subprocess.PIPE,
                                  text=True)
        try:
            if "device console on" not in device.stdout.readline():
                sys.exit("screenshots: kestrune did not start")
            console = desktop.Console(os.path.join(device_dir, "console.sock"))
            time.sleep(2)  # the panel picks the item up and draws it
            # The item is the tray's first icon, left of the clock: hover it
            # for its tooltip.
            subprocess.run(["xdotool", "mousemove", "720", "16"], env=env, check=True)
            time.sleep(2)
            subprocess.run(["import", "-window", "root", "-crop", "800x120+0+0",
                            os.path.join(args.out, "tray-panel.png")], env=env, check=True)
            subprocess.run(["xdotool", "click", "3"], env=env, check=True)
            time.sleep(1)
            subprocess.run(["import", "-window", "root", "-crop", "800x120+0+0",
                            os.path.join(args.out, "tray-menu.png")], env=env, check=True)
            subprocess.run(["xdotool", "key", "Escape", "mousemove", "10", "300"], env=env,
                           check=True)
            for line in ("power ac 0", "power percent 5", "clock advance 20000"):
                console(line)
            time.sleep(2)
            subprocess.run(["import", "-window", "root", os.path.join(args.out, "tray-prompt.png")],
                           env=env, check=True)
            console("quit")
            console.close()
            device.wait(timeout=10)
        finally:
            if device.poll() is None:
                device.kill()


if __name__ == "__main__":
    main()
