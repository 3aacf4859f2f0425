#!/usr/bin/env python3
"""Long fuzz run of the device console against the kestrune executable.

    bench/host/fuzz_console.py [--binary PATH] [--seconds N] [--clients N] [--seed N]

Starts kestrune on a simulated device in a temporary folder, then has
several clients send random bytes and half-formed commands at once (some
vanish without reading), and checks that the device still answers and ends
cleanly. Prints what it sent. The unit suite runs a two-second version.
"""
import argparse
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time

WORDS = ["power", "percent", "ac", "current", "voltage", "capacity", "backup-percent",
         "backup-voltage", "device", "stubborn", "wake", "off", "events", "clock", "now", "set",
         "advance", "settle", "registry", "get", "delete", "dump", "storage", "list", "card",
         "add", "remove", "help", "HKCU\\Software\\F", "dword:00000001", '"', '"a b"', "-1", "0",
         "1", "255", "256", "4294967296", "2026-01-01", "25:61:61", "\xff", "é"]


def payload(rng):
    out = bytearray()
    for _ in range(rng.randint(1, 8)):
        kind = rng.randrange(4)
        if kind == 0:
            out += bytes(rng.randrange(256) for _ in range(rng.randint(1, 300)))
        elif kind == 1:
            out += (" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 5))) + "\n").encode()
        elif kind == 2:
            out += b"z" * rng.randint(4000, 9000) + (b"\n" if rng.random() < 0.5 else b"")
        else:
            out += b"\r\n"
    # "quit" and "device reset" would end or restart the device mid-run.
    return bytes(out).replace(b"quit", b"qu!t").replace(b"reset", b"res!t")


def read_until_marker(conn):
    data = b""
    while b"mode sim\nOK\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            raise RuntimeError("device closed a connection")
        data += chunk
    return data


def client(path, seed, until, totals, errors):
    rng = random.Random(seed)
    rounds = sent = 0
    try:
        while time.monotonic() < until:
            rounds += 1
            with socket.socket(socket.AF_UNIX) as conn:
                conn.settimeout(30)
                conn.connect(path)
                data = payload(rng)
                sent += len(data)
                if rounds % 5 == 0:
                    conn.sendall(data)
                    continue
                conn.sendall(data + b"\nclock now\n")
                read_until_marker(conn)
    except Exception as error:  # noqa: BLE001 - reported as the run's failure
        errors.append(f"client {seed}: round {rounds}: {error!r}")
    totals.append((rounds, sent))


def command(path, line):
    with socket.socket(socket.AF_UNIX) as conn:
        conn.settimeout(30)
        conn.connect(path)
        conn.sendall(line.encode() + b"\n")
        data = b""
        while not (data.endswith(b"OK\n") or b"ERR" in data):
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
        return data.decode("utf-8", "replace")


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(root, "build/plain/host/kestrune"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--seed", type=int, default=20260104)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="kestrune-fuzz-") as folder:
        device = subprocess.Popen([args.binary, "--clock", "sim", "--device-dir", folder],
                                  stdout=subprocess.PIPE, text=True)
        ready = device.stdout.readline()
        if "device console on" not in ready:
            print(f"fuzz: the device did not start: {ready!r}", file=sys.stderr)
            return 1
        path = os.path.join(folder, "console.sock")
        until = time.monotonic() + args.seconds
        totals, errors = [], []
        threads = [threading.Thread(target=client, args=(path, args.seed + i, until, totals, errors))
                   for i in range(args.clients)]
        started = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.monotonic() - started
        after = command(path, "power percent 7") + command(path, "power")
        quit_reply = command(path, "quit")
        code = device.wait(timeout=30)
        rounds = sum(r for r, _ in totals)
        sent = sum(s for _, s in totals)
        print(f"fuzz: {args.clients} clients, {elapsed:.1f} s, {rounds} connections, "
              f"{sent / 1e6:.1f} MB sent, {rounds / elapsed:.0f} connections/s")
        ok = (not errors and "BatteryLifePercent 7\n" in after and quit_reply == "OK\n"
              and code == 0 and not os.path.exists(path))
        for error in errors:
            print(f"fuzz: {error}", file=sys.stderr)
        if not ok:
            print(f"fuzz: FAILED (exit {code}, after: {after!r}, quit: {quit_reply!r})",
                  file=sys.stderr)
            return 1
        print("fuzz: the device answered throughout and ended cleanly")
        return 0


if __name__ == "__main__":
    sys.exit(main())
