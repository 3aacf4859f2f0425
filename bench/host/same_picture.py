#!/usr/bin/env python3
"""The same console script gives the same picture: runs one script on the
simulated clock in N fresh devices (headless, each with its own folder),
PARALLEL devices at a time, takes a screenshot at the end of each, and
counts how many screenshots are identical to the most common one.

    bench/host/same_picture.py [--runs N] [--parallel P] [--screen qvga|vga]
                               [--script arrows] [--binary PATH] [--keep DIR]

The default script is the one of the indicator's width change: charging,
then on batteries at 30 % and 500 mA, so the status text goes from CHRG to
a time and the indicator widens. "arrows" moves the indicator with the
Configuration dialog's position arrows instead. Exits 1 unless every
picture is the same.
"""
import argparse
import collections
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/desktop"))
import desktop  # noqa: E402  (its console client)

WIDTH_CHANGE = [
    "power ac 1", "clock advance 6000", "settle", "power ac 0", "power percent 30",
    "power current 500", "clock advance 6000", "settle",
]


def rect_of(line):
    left, top, right, bottom = (int(v) for v in line.split()[-3 if "topmost" in line else -2].split(","))
    return left, top, right, bottom


def arrows_script(talk_to):
    """Holds the indicator for its menu, opens Configuration, taps the
    position arrows (right three times, left once, each moving the
    indicator a pixel) and leaves with Cancel, which keeps the moves."""
    def find(cls, keep=lambda r: True):
        for line in talk_to(["windows"])[0]:
            if f" {cls} " in line and keep(rect_of(line)):
                return rect_of(line)
        raise RuntimeError(f"no {cls} window")
    talk_to(["clock advance 6000", "settle"])
    left, top, right, bottom = find("STATIC")
    talk_to([f"hold {(left + right) // 2} {(top + bottom) // 2}", "settle",
             'press "Configuration"', "settle"])
    left, top, right, bottom = find("SCROLLBAR", lambda r: r[2] - r[0] < 2 * (r[3] - r[1]) and
                                    r[2] - r[0] > r[3] - r[1])
    middle = (top + bottom) // 2
    right_arrow, left_arrow = right - 3, left + 3
    for x in (right_arrow, right_arrow, right_arrow, left_arrow):
        talk_to([f"tap {x} {middle}", "settle"])
    talk_to(['press "Cancel"', "settle", "clock advance 6000", "settle"])


def talk(path, lines):
    """The reply lines of each command, on one connection."""
    console = desktop.Console(path, timeout=60)
    try:
        return [console(line) for line in lines]
    finally:
        console.close()


def one_run(binary, screen, script, keep, index):
    folder = tempfile.mkdtemp(prefix="kestrune-picture-")
    device = subprocess.Popen(
        [binary, "--device-dir", folder, "--clock", "sim", "--display", "headless",
         "--screen", screen], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = device.stdout.readline()
        if "device console on" not in line:
            raise RuntimeError(f"the device did not start: {line!r}")
        shot = os.path.join(folder, "screen.png")
        path = os.path.join(folder, "console.sock")
        if callable(script):
            talk(path, ["settle"])
            script(lambda lines: talk(path, lines))
            talk(path, [f"screenshot {shot}"])
        else:
            talk(path, ["settle", *script, f"screenshot {shot}"])
        with open(shot, "rb") as picture:
            data = picture.read()
        if keep:
            shutil.copy(shot, os.path.join(keep, f"run{index:02d}.png"))
        return hashlib.sha256(data).hexdigest()
    finally:
        device.terminate()
        device.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--parallel", type=int, default=1)
    parser.add_argument("--screen", default="qvga", choices=["qvga", "vga"])
    parser.add_argument("--script", default="width", choices=["width", "arrows"])
    parser.add_argument("--binary", default=os.path.join(here, "../../build/plain/host/kestrune"))
    parser.add_argument("--keep", help="folder to copy every screenshot into")
    args = parser.parse_args()
    script = WIDTH_CHANGE if args.script == "width" else arrows_script
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.parallel) as pool:
        digests = list(pool.map(lambda i: one_run(args.binary, args.screen, script, args.keep, i),
                                range(args.runs)))
    counts = collections.Counter(digests)
    common, same = counts.most_common(1)[0]
    print(f"{args.script} script on {args.screen}, {args.parallel} at a time: "
          f"{same} of {args.runs} screenshots identical ({len(counts)} distinct)")
    sys.exit(0 if same == args.runs else 1)


if __name__ == "__main__":
    main()
