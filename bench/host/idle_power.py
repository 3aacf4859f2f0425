#!/usr/bin/env python3
"""What reading the battery costs the idle program: kestrune on the real
clock on the simulated battery and on a live power_supply folder of two
batteries (and, with --upower, on UPower), beside the peer cbatticon, all
started together and measured over the same minute; the whole run repeated.

    bench/host/idle_power.py [--seconds N] [--runs N] [--binary PATH]
                             [--display headless|sdl|tray] [--upower]

The folder is laid out as the kernel's (LiveFolder, below), and a writer
beside the program drains the batteries every second, rewriting their
files and uevents in place. This machine has no battery of its own.

For each subject: CPU time a minute (every thread's, from
/proc/PID/task/*/schedstat), then the median of the runs and, per run, each
kestrune subject's CPU as a ratio to the simulated battery's; the figure is
the median of those ratios. The display is the same for every kestrune
subject (headless unless asked: nothing else then dilutes the battery's
cost); Xvfb and a private session bus run for the peer and for sdl or tray.
"""
import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "../../tests/desktop"))
import desktop  # noqa: E402  (the test desktop: Xvfb, session bus, watcher)
import idle_program  # noqa: E402  (starting kestrune and the peer)


# A laptop battery's figures beyond the ones the writer changes, in the
# kernel's order: each a file and a line of the supply's uevent.
BATTERY = [
    ("type", "Battery"), ("status", "Discharging"), ("present", "1"), ("technology", "Li-ion"),
    ("cycle_count", "212"), ("voltage_min_design", "11400000"), ("voltage_now", None),
    ("power_now", None), ("energy_full_design", "57000000"), ("energy_full", None),
    ("energy_now", None), ("capacity", None), ("capacity_level", "Normal"),
    ("model_name", "5B10W13930"), ("manufacturer", "SMP"), ("serial_number", "1234"),
]
CHANGING = ("voltage_now", "power_now", "energy_full", "energy_now", "capacity")


class LiveFolder:
    """Two batteries of 40 and 20 Wh draining at a steady 6 and 5 W (as the
    simulated battery drains at a steady current, so that both show the
    same changes and the difference is the reading's), and an adapter
    unplugged, in a folder laid out as sysfs's: the class folder holds
    links to the supplies' folders, each with its attribute files (more
    than the program reads) and its uevent. In memory (/dev/shm) when there
    is one, as sysfs is. A value keeps its number of digits, so that each
    file is rewritten in place with one pwrite, as the kernel renders a
    file whole."""

    def __init__(self, parent):
        shm = "/dev/shm"
        self.root = tempfile.mkdtemp(prefix="kestrune-live-",
                                     dir=shm if os.path.isdir(shm) else parent)
        devices = os.path.join(self.root, "devices")
        self.path = os.path.join(self.root, "power_supply")
        os.makedirs(self.path)
        self.batteries = {"BAT0": {"full": 40e6, "watts": 6.0},
                          "BAT1": {"full": 20e6, "watts": 5.0}}
        self.fds = {}
        for name in ("AC", "BAT0", "BAT1"):
            folder = os.path.join(devices, name)
            os.makedirs(os.path.join(folder, "power"))
            os.symlink(folder, os.path.join(self.path, name))
            self.fds[name] = {}
            for key, _ in self.figures(name) + [("uevent", None)]:
                self.fds[name][key] = os.open(os.path.join(folder, key),
                                              os.O_CREAT | os.O_WRONLY, 0o644)
            if name != "AC":
                self.batteries[name]["energy"] = 0.8 * self.batteries[name]["full"]
        self.write()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def figures(self, name):
        if name == "AC":
            return [("type", "Mains"), ("online", "0")]
        b = self.batteries[name]
        energy = b.get("energy", 0)
        changing = {"voltage_now": int(11.4e6 + energy / b["full"] * 1.2e6),
                    "power_now": int(b["watts"] * 1e6), "energy_full": int(b["full"]),
                    "energy_now": int(energy), "capacity": int(energy / b["full"] * 100)}
        return [(key, str(changing[key]) if value is None else value) for key, value in BATTERY]

    def write(self):
        for name, fds in self.fds.items():
            figures = self.figures(name)
            uevent = f"POWER_SUPPLY_NAME={name}\n" + "".join(
                f"POWER_SUPPLY_{key.upper()}={value}\n" for key, value in figures)
            for key, value in figures:
                if name == "AC" or key in CHANGING:
                    os.pwrite(fds[key], f"{value}\n".encode(), 0)
            os.pwrite(fds["uevent"], uevent.encode(), 0)

    def run(self):
        while not self.stopping.wait(1.0):
            for b in self.batteries.values():
                b["energy"] -= b["watts"] * 1e6 / 3600  # µWh a second at that power
            self.write()

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join()
        for fds in self.fds.values():
            for fd in fds.values():
                os.close(fd)
        shutil.rmtree(self.root)


def run_once(args, folder, env, upower_env):
    with LiveFolder(folder) as supplies:
        subjects = []
        try:
            display = args.display
            subjects.append(idle_program.start_kestrune(
                args.binary, display, os.path.join(folder, "device-sim"), env, (), "sim"))
            subjects.append(idle_program.start_kestrune(
                args.binary, display, os.path.join(folder, "device-sysfs"), env,
                ["--power", "sysfs", "--power-supply", supplies.path], "sysfs"))
            if upower_env:
                subjects.append(idle_program.start_kestrune(
                    args.binary, display, os.path.join(folder, "device-upower"), upower_env,
                    ["--power", "upower"], "upower"))
            peer = idle_program.start_peer(os.path.join(folder, "peer"), env)
            if peer:
                subjects.append(peer)
            time.sleep(2)  # let start-up finish
            before = {s.name: idle_program.cpu_ns(s.process.pid) for s in subjects}
            time.sleep(args.seconds)
            cpu = {s.name: (idle_program.cpu_ns(s.process.pid) - before[s.name]) / 1e6 * 60 / args.seconds
                   for s in subjects if s.process.poll() is None}
        finally:
            for s in subjects:
                if s.process.poll() is None:
                    s.process.send_signal(signal.SIGTERM)
            for s in subjects:
                s.process.wait(timeout=10)
                if s.process.stderr:
                    for line in s.process.stderr.read().splitlines():
                        print(f"  ({s.name} said: {line})")
    return cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--binary", default=os.path.join(HERE, "../../build/plain/host/kestrune"))
    parser.add_argument("--display", default="headless", choices=["headless", "sdl", "tray"])
    parser.add_argument("--upower", action="store_true")
    args = parser.parse_args()
    runs = []
    with tempfile.TemporaryDirectory() as top:
        for run in range(args.runs):
            folder = os.path.join(top, f"run{run}")
            os.makedirs(folder)
            with desktop.Desktop(folder) as desk:
                env = dict(os.environ)
                env.pop("WAYLAND_DISPLAY", None)
                env["DBUS_SESSION_BUS_ADDRESS"] = desk.start_bus()
                env["DISPLAY"] = desk.start_x()
                env["SDL_VIDEODRIVER"] = "x11"
                if args.display == "tray":
                    desk.start_watcher()
                upower_env = idle_program.start_upower(desk, env) if args.upower else None
                cpu = run_once(args, folder, env, upower_env)
            print(f"run {run + 1}: " + ", ".join(f"{name} {ms:.2f}" for name, ms in cpu.items())
                  + " ms CPU/min")
            runs.append(cpu)
    names = [name for name in runs[0] if all(name in r for r in runs)]
    print(f"idle for {args.seconds:.0f} s, --display {args.display}, median of {len(runs)} runs:")
    for name in names:
        print(f"  {name:<10}{statistics.median(r[name] for r in runs):>8.2f} ms CPU/min")
    for name in names:
        if name in ("sim", "cbatticon"):
            continue
        ratios = [r[name] / r["sim"] for r in runs if r.get("sim")]
        if ratios:
            print(f"  {name} / sim: {statistics.median(ratios):.2f}x "
                  f"(runs: {', '.join(f'{x:.2f}' for x in ratios)})")


if __name__ == "__main__":
    main()
