#!/usr/bin/env python3
"""Start-up time of the program: from starting kestrune (headless, simulated
clock, a fresh device folder each time) to its readiness line, which comes
once the program has made its windows, handled its first message and the
device has settled. Prints the median and the worst of N runs.

    bench/host/startup_time.py [--runs N] [--binary PATH]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--binary", default=os.path.join(here, "../../build/plain/host/kestrune"))
    args = parser.parse_args()
    times = []
    for _ in range(args.runs):
        with tempfile.TemporaryDirectory() as folder:
            start = time.monotonic()
            device = subprocess.Popen(
                [args.binary, "--device-dir", folder, "--clock", "sim", "--display", "headless"],
                stdout=subprocess.PIPE, text=True)
            line = device.stdout.readline()
            times.append((time.monotonic() - start) * 1000)
            device.terminate()
            device.wait(timeout=10)
            if "device console on" not in line:
                raise SystemExit(f"startup_time: the device did not start: {line!r}")
    print(f"start-up to readiness: median {statistics.median(times):.1f} ms, "
          f"worst {max(times):.1f} ms over {args.runs} runs")


if __name__ == "__main__":
    main()
