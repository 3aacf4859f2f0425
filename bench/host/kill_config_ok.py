#!/usr/bin/env python3
"""Kills the device with SIGKILL while the Configuration dialog's OK stores
its ten values, again and again, and checks that every time the registry
file holds all ten new values or none of them.

    bench/host/kill_config_ok.py [--kills N] [--binary PATH] [--seed N]

Each round starts kestrune (headless, real clock) on one device folder.
The program has loaded the ten settings into memory; the console then
sets all ten in the registry to the other of two sets (P and Q, differing
in every value but Style), and the user's OK writes the program's ones
back: ten changed values in one OK. The kill lands at a random moment from
just before the OK is pressed to just after it is done. Prints how many
rounds kept the old set, how many the new, and how many were mixed (must
be 0).
"""
import argparse
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/desktop"))
import desktop  # noqa: E402  (its console client)

NAMES = ["SleepTimer", "LogSize", "WaitTime", "Threshold", "RefreshRate", "Style", "Enabled",
         "Log", "Reboot", "BattPower"]
# Values the dialog gives back unchanged: times in whole seconds, flags 0 or
# 1, Style 2 (OK always stores 2).
SETS = {
    "P": [10000, 1000, 20000, 7, 5000, 2, 1, 0, 0, 1100],
    "Q": [11000, 1001, 21000, 8, 6000, 2, 0, 1, 1, 1101],
}
KEY = "HKCU\\Software\\Tarnwick\\Kestrune\\"


def stored_values(folder):
    """The ten values as the registry file holds them, or None for each
    that is missing."""
    try:
        text = open(os.path.join(folder, "registry.reg"), encoding="utf-8").read()
    except FileNotFoundError:
        return [None] * len(NAMES)
    values = {}
    for name, value in re.findall(r'^"([A-Za-z]+)"=dword:([0-9a-f]{8})$', text, re.M):
        values[name] = int(value, 16)
    return [values.get(name) for name in NAMES]


def which_set(values):
    for name, expected in SETS.items():
        if values == expected:
            return name
    return None


def start(binary, folder):
    device = subprocess.Popen([binary, "--device-dir", folder, "--display", "headless"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = device.stdout.readline()
    if "device console on" not in line:
        device.kill()
        raise SystemExit(f"kill_config_ok: the device did not start: {line!r}")
    return device


def indicator_point(console):
    """A point inside the indicator: the STATIC window over the taskbar."""
    for line in console("windows"):
        match = re.search(r' STATIC "[^"]*" (-?\d+),(-?\d+),(-?\d+),(-?\d+) visible', line)
        if match:
            left, top, right, bottom = map(int, match.groups())
            if top < 26 and right - left < 120:
                return (left + right) // 2, (top + bottom) // 2
    raise RuntimeError("no indicator in the window list")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--binary", default=os.path.join(HERE, "../../build/plain/host/kestrune"))
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    counts = {"ok": 0, "none": 0, "mixed": 0}
    with tempfile.TemporaryDirectory() as folder:
        # The first start writes the defaults (set P).
        device = start(args.binary, folder)
        device.terminate()
        device.wait(timeout=20)
        for round_number in range(args.kills):
            before = which_set(stored_values(folder))
            if before is None:
                raise SystemExit(f"kill_config_ok: round {round_number} found a mix: "
                                 f"{stored_values(folder)}")
            other = "Q" if before == "P" else "P"
            device = start(args.binary, folder)
            console = desktop.Console(os.path.join(folder, "console.sock"))
            for name, value in zip(NAMES, SETS[other]):
                console(f"registry set {KEY}{name} dword:{value:08x}")
            x, y = indicator_point(console)
            console(f"hold {x} {y}")
            console("key down")
            console("key enter")
            console("settle")
            # OK puts back the program's set: `before`, over the console's.
            delay = rng.uniform(0, 0.012)
            console.send('press "OK" in "Configuration"')
            time.sleep(delay)
            device.send_signal(signal.SIGKILL)
            device.wait(timeout=20)
            console.close()
            after = which_set(stored_values(folder))
            if after is None:
                counts["mixed"] += 1
                print(f"round {round_number}: a mix after {delay * 1000:.1f} ms: "
                      f"{stored_values(folder)}", file=sys.stderr)
                # Start the next round from a whole set again.
                device = start(args.binary, folder)
                console = desktop.Console(os.path.join(folder, "console.sock"))
                for name, value in zip(NAMES, SETS["P"]):
                    console(f"registry set {KEY}{name} dword:{value:08x}")
                console.close()
                device.send_signal(signal.SIGKILL)
                device.wait(timeout=20)
            else:
                counts["ok" if after == before else "none"] += 1
    print(f"{args.kills} kills during Configuration OK: {counts['ok']} with OK's ten values, "
          f"{counts['none']} with none of them, {counts['mixed']} mixed")
    return 1 if counts["mixed"] else 0


if __name__ == "__main__":
    sys.exit(main())
