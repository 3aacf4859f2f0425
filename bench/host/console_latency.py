#!/usr/bin/env python3
"""What a waiting console command costs everyone else, on the real clock.

    bench/host/console_latency.py [--binary PATH] [--hold-ms N] [--samples N]

Starts kestrune (headless, real clock) in a temporary folder. One client
sends `hold 120 200 MS` (the stylus held down MS ms of device time, waited
out on the real clock); meanwhile another client asks `clock now` every
tenth of the hold, and a second start of the program on the same folder (the
guest, which asks the device two questions and ends) is timed. Prints the
hold's own time, the other client's reply times (median and worst), and the
second start's exit code and time.
"""
import argparse
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def connect(path):
    conn = socket.socket(socket.AF_UNIX)
    conn.settimeout(120)
    conn.connect(path)
    return conn


def command(conn, line):
    conn.sendall(line.encode() + b"\n")
    data = b""
    while not (data.endswith(b"OK\n") or b"\nERR" in b"\n" + data):
        chunk = conn.recv(65536)
        if not chunk:
            raise RuntimeError(f"the device closed the connection during {line!r}")
        data += chunk
    return data.decode()


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(root, "build/plain/host/kestrune"))
    parser.add_argument("--hold-ms", type=int, default=3000)
    parser.add_argument("--samples", type=int, default=10)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="kestrune-latency-") as folder:
        device = subprocess.Popen([args.binary, "--display", "headless", "--device-dir", folder],
                                  stdout=subprocess.PIPE, text=True)
        try:
            if "device console on" not in device.stdout.readline():
                print("console_latency: the device did not start", file=sys.stderr)
                return 1
            path = os.path.join(folder, "console.sock")
            holder, other = connect(path), connect(path)
            command(other, "settle")
            held = {}

            def hold():
                start = time.monotonic()
                held["reply"] = command(holder, f"hold 120 200 {args.hold_ms}")
                held["seconds"] = time.monotonic() - start

            holding = threading.Thread(target=hold)
            holding.start()
            hold_start = time.monotonic()
            guest = {}

            def second_start():
                start = time.monotonic()
                second = subprocess.run([args.binary, "--display", "headless",
                                         "--device-dir", folder],
                                        capture_output=True, text=True, timeout=60)
                guest.update(code=second.returncode, seconds=time.monotonic() - start,
                             stderr=second.stderr.strip())

            step = args.hold_ms / 1000 / args.samples
            time.sleep(step / 2)
            starting = threading.Thread(target=second_start)
            starting.start()
            latencies = []
            for i in range(args.samples):
                # Each sample at its own moment of the hold, whatever the last cost.
                time.sleep(max(0.0, hold_start + (i + 0.5) * step - time.monotonic()))
                start = time.monotonic()
                reply = command(other, "clock now")
                latencies.append((time.monotonic() - start) * 1000)
                if not reply.endswith("OK\n"):
                    raise RuntimeError(f"clock now: {reply!r}")
            starting.join()
            holding.join()
            command(other, "quit")
            device.wait(timeout=30)
        finally:
            if device.poll() is None:
                device.kill()
                device.wait()
    print(f"hold {args.hold_ms} ms: answered {held['reply'].strip()!r} after "
          f"{held['seconds']:.2f} s")
    print(f"another client's clock now during it: worst {max(latencies):.1f} ms, "
          f"median {statistics.median(latencies):.1f} ms ({len(latencies)} samples: "
          + " ".join(f"{x:.1f}" for x in latencies) + ")")
    print(f"a second start during it: exit {guest['code']} after {guest['seconds']:.2f} s"
          + (f" ({guest['stderr']})" if guest["stderr"] else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
