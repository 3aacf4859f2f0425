#!/usr/bin/python3
"""The README's pictures of the tray display on real desktops, kestrune on
the simulated clock in each:

- X: Xvfb with xfce4-panel (whose tray hosts the status-notifier item) and
  dunst (the notification daemon);
- Wayland: sway headless with waybar's tray (wayland.py), clicked with the
  tests' virtual pointer.

    tests/desktop/screenshots.py [--binary PATH] [--pointer PATH] [--out DIR]

For each host H (xfce, waybar) it writes OUT/tray-H-low.png (5% on
batteries, the tooltip shown), OUT/tray-H-charging.png (on external power),
OUT/tray-H-menu.png (the item's menu on a right click) and
OUT/tray-H-icons.png (the icon as the host shows it at icon sizes 16, 22,
24, 32 and 48, at 1x and below at 3x); and OUT/tray-prompt.png (the
low-battery prompt under X: its notification, and the device window that
came up with it). OUT defaults to docs/. The moments for the hosts to draw
are waited out on the wall clock: pictures, not tests.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
import wayland  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
PLATE = (0x1E, 0x22, 0x27)  # the icon's plate (host/display/tray_icon.cc)
SIZES = (16, 22, 24, 32, 48)


def start_device(binary, device_dir, env, spawn=subprocess.Popen):
    device = spawn([binary, "--clock", "sim", "--display", "tray", "--device-dir", device_dir],
                   env=env, stdout=subprocess.PIPE, text=True)
    if "device console on" not in desktop.read_line(device.stdout, "the readiness line"):
        sys.exit("screenshots: kestrune did not start")
    return device, desktop.Console(os.path.join(device_dir, "console.sock"))


def end_device(device, console):
    """Quits the device (kills it when it does not answer)."""
    try:
        console("quit")
        console.close()
        device.wait(timeout=desktop.DEADLINE)
    finally:
        if device.poll() is None:
            device.kill()


def battery(console, *lines):
    for line in lines:
        console(line)
    console("clock advance 5000")  # the indicator's next refresh


def icon_box(shot, top, height, width):
    """The icon's box (left, top, right, bottom) in a band of a screenshot:
    the plate colour's extent, with its rim around it."""
    raw = wayland.pixels(shot, 0, top, width, height)
    xs, ys = [], []
    for y in range(height):
        for x in range(width):
            p = raw[3 * (y * width + x):][:3]
            if all(abs(p[i] - PLATE[i]) <= 10 for i in range(3)):
                xs.append(x)
                ys.append(y)
    if not xs:
        sys.exit("screenshots: no icon in the panel")
    return min(xs) - 1, top + min(ys) - 1, max(xs) + 2, top + max(ys) + 2


def crop_icon(whole, band, width, size, out):
    """The icon at `size` px with a little of the panel around it, from a
    screenshot whose top `band` rows hold the panel."""
    left, top, right, bottom = icon_box(whole, 0, band, width)
    middle_x, middle_y = (left + right) // 2, (top + bottom) // 2
    half = size // 2 + 3
    subprocess.run(["convert", whole, "-crop",
                    f"{2 * half}x{2 * half}+{middle_x - half}+{max(0, middle_y - half)}",
                    "+repage", out], check=True)
    return out


def icons_strip(crops, out):
    """The icons side by side on their panel, then the same at 3x below."""
    row = os.path.join(os.path.dirname(crops[0]), "row.png")
    subprocess.run(["convert", *crops, "-bordercolor", "#808080", "-border", "3", "-background",
                    "#808080", "-gravity", "center", "+append", row], check=True)
    big = row.replace("row", "big")
    subprocess.run(["convert", row, "-filter", "point", "-resize", "300%", big], check=True)
    subprocess.run(["convert", row, big, "-background", "#808080", "-gravity", "west", "-append",
                    out], check=True)


def xfce(args, folder):
    with desktop.Desktop(folder) as desk:
        desk.start_bus()
        desk.start_x("800x520x24")
        desk.start_panel()
        desk.start_dunst()
        env = desk.env()
        subprocess.run(["xsetroot", "-solid", "#3a5a7a"], env=env, check=True)
        env["SDL_VIDEODRIVER"] = "x11"
        device, console = start_device(args.binary, os.path.join(folder, "device"), env)
        try:
            def shot(name, crop="800x120+0+0"):
                path = os.path.join(args.out, name) if name.endswith(".png") else name
                subprocess.run(["import", "-window", "root", "-crop", crop, path], env=env,
                               check=True)
                return path

            battery(console, "power ac 0", "power percent 5")
            time.sleep(2)  # the panel picks the item up and draws it
            whole = shot(os.path.join(folder, "panel.png"), "800x40+0+0")
            left, top, right, bottom = icon_box(whole, 0, 40, 800)
            x, y = (left + right) // 2, (top + bottom) // 2
            subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=env, check=True)
            time.sleep(2)
            shot("tray-xfce-low.png")
            battery(console, "power ac 1", "power percent 64")
            subprocess.run(["xdotool", "mousemove", "10", "300", "mousemove", str(x), str(y)],
                           env=env, check=True)
            time.sleep(2)
            shot("tray-xfce-charging.png")
            subprocess.run(["xdotool", "click", "3"], env=env, check=True)
            time.sleep(1)
            shot("tray-xfce-menu.png", "800x320+0+0")
            subprocess.run(["xdotool", "key", "Escape", "mousemove", "10", "300"], env=env,
                           check=True)

            # The icon at each size of the systray's icons.
            battery(console, "power ac 0", "power percent 57")
            crops = []
            for size in SIZES:
                for prop, value in (("/panels/panel-1/size", size + 10),
                                    ("/plugins/plugin-2/icon-size", size)):
                    subprocess.run(["xfconf-query", "-c", "xfce4-panel", "-p", prop, "-s",
                                    str(value)], env=env, check=True)
                time.sleep(1.5)
                whole = shot(os.path.join(folder, "panel.png"), "800x60+0+0")
                crops.append(crop_icon(whole, size + 10, 800, size,
                                       os.path.join(folder, f"icon{size}.png")))
            icons_strip(crops, os.path.join(args.out, "tray-xfce-icons.png"))
            for prop, value in (("/panels/panel-1/size", 32), ("/plugins/plugin-2/icon-size", 0)):
                subprocess.run(["xfconf-query", "-c", "xfce4-panel", "-p", prop, "-s",
                                str(value)], env=env, check=True)

            console("power percent 5")
            console("clock advance 20000")  # the cycle that asks
            time.sleep(2)
            shot("tray-prompt.png", "800x520+0+0")
        finally:
            end_device(device, console)


def waybar(args, folder):
    with wayland.Session(folder) as session:
        session.start_bus()
        session.start_sway()
        session.start_waybar()
        session.start_pointer(args.pointer)
        env = session.env()
        env["SDL_VIDEODRIVER"] = "wayland"
        device_dir = session.make_folder(session.path("device"))
        device, console = start_device(args.binary, device_dir, env, session.spawn)
        try:
            def shot(name, height=120):
                whole = session.screenshot("whole.png")
                path = os.path.join(args.out, name)
                subprocess.run(["convert", whole, "-crop", f"800x{height}+0+0", "+repage", path],
                               check=True)
                return path

            battery(console, "power ac 0", "power percent 5")
            time.sleep(2)
            left, top, right, bottom = icon_box(session.screenshot("bar.png"), 0,
                                                wayland.BAR_HEIGHT, wayland.WIDTH)
            # The pointer at the icon's lower right corner: its arrow hides
            # little of it.
            x, y = right - 3, bottom - 3
            session.point(f"move {x} {y}")
            time.sleep(2)
            shot("tray-waybar-low.png")
            battery(console, "power ac 1", "power percent 64")
            session.point("move 10 300")
            session.point(f"move {x} {y}")
            time.sleep(2)
            shot("tray-waybar-charging.png")
            session.point("move 10 300")
            session.click(x, y, "right")
            time.sleep(1)
            shot("tray-waybar-menu.png", 320)
            session.point("move 10 300")
            session.point("click left")  # closes the menu
        finally:
            end_device(device, console)

        # The icon at each of waybar's tray icon sizes.
        crops = []
        for size in SIZES:
            config = dict(wayland.WAYBAR_CONFIG, height=size + 8)
            config["tray"] = dict(config["tray"], **{"icon-size": size})
            sized_folder = os.path.join(folder, f"size{size}")
            os.makedirs(sized_folder)
            with wayland.Session(sized_folder) as sized:
                sized.start_bus()
                sized.start_sway()
                sized.start_waybar(config)
                env = sized.env()
                env["SDL_VIDEODRIVER"] = "wayland"
                device_dir = sized.make_folder(sized.path("device"))
                device, console = start_device(args.binary, device_dir, env, sized.spawn)
                battery(console, "power ac 0", "power percent 57")
                time.sleep(2)
                crops.append(crop_icon(sized.screenshot("bar.png"), size + 8, wayland.WIDTH, size,
                                       os.path.join(folder, f"icon{size}.png")))
                end_device(device, console)
        icons_strip(crops, os.path.join(args.out, "tray-waybar-icons.png"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/plain/host/kestrune"))
    parser.add_argument("--pointer",
                        default=os.path.join(ROOT, "build/plain/tests/desktop/wl_pointer"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()
    args.binary, args.pointer, args.out = map(os.path.abspath, (args.binary, args.pointer,
                                                                args.out))
    with tempfile.TemporaryDirectory() as folder:
        xfce(args, folder)
    with tempfile.TemporaryDirectory() as folder:
        waybar(args, folder)


if __name__ == "__main__":
    main()
