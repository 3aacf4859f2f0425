#!/usr/bin/env python3
"""How idle the running program is: starts kestrune on the real clock with
the SDL display (dummy video driver unless SDL_VIDEODRIVER is set), leaves
it alone, and counts the context switches of all its threads.

    bench/host/idle_program.py [--seconds N] [--binary PATH]

The program wakes for its refresh timer (every 5 s), the monitor's waits
(every 20 s) and the shell's clock (every minute); anything well beyond a
few switches for each of those is a polling loop somewhere.
"""
import argparse
import glob
import os
import subprocess
import sys
import tempfile
import time


def switches(pid):
    total = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that just ended
    return total


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--binary", default=os.path.join(here, "../../build/plain/host/kestrune"))
    args = parser.parse_args()
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    with tempfile.TemporaryDirectory() as folder:
        device = subprocess.Popen([args.binary, "--device-dir", folder, "--display", "sdl"],
                                  stdout=subprocess.PIPE, env=env, text=True)
        try:
            ready = device.stdout.readline()
            if "device console on" not in ready:
                sys.exit(f"idle_program: the device did not start: {ready!r}")
            time.sleep(2)  # let start-up finish
            before = switches(device.pid)
            time.sleep(args.seconds)
            after = switches(device.pid)
        finally:
            device.terminate()
            device.wait(timeout=10)
    expected = args.seconds / 5 + args.seconds / 20 + args.seconds / 60
    print(f"{after - before} context switches in {args.seconds:.0f} s "
          f"({(after - before) / expected:.1f} per timer tick or monitor wait, "
          f"{expected:.0f} of those)")


if __name__ == "__main__":
    main()
