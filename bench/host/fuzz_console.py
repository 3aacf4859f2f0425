#!/usr/bin/env python3
"""Long fuzz run of the device console against the kestrune executable.

    bench/host/fuzz_console.py [--binary PATH] [--seconds N] [--clients N] [--seed N]

Starts kestrune on a simulated device in a temporary folder (its registry
seeded with a 2 MB value, so that some replies are megabytes long), then has
several clients send random bytes, half-formed commands and whole ones
(device off and wake, theme, the long replies) at once; some vanish without
reading. Every line sent must get exactly one reply, ended by one OK or ERR
line, and every reply line must be framing-safe text (UTF-8, no control
characters but tab). Afterwards the device must still answer and end
cleanly. Prints what it sent and got. The unit suite runs a two-second
version.
"""
import argparse
import os
import random
import re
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
         "1", "255", "256", "4294967296", "2026-01-01", "25:61:61", "\xff", "é", "theme",
         "taskbar-colour", "00ff00"]

# Whole commands: the power-off key and its wake, the theme (sent to the
# shell even while the device is down), and the replies over 1 MiB.
COMMANDS = ["device off", "device wake", "theme taskbar-colour 00ff00",
            "theme taskbar-colour 1e90ff", "registry get HKCU\\Software\\Fuzz\\Big",
            "registry dump", "storage list", "windows", "settle"]

# A value of 2 MB in the seeded registry: `registry get` of it is a 6 MB reply.
BIG_VALUE_BYTES = 2 * 1024 * 1024

# The longest `clock advance` a payload may ask for: the program's timers make
# a long advance take minutes, which would stall every client (the console
# serves one command at a time) without being a hang.
MAX_ADVANCE_MS = 60000


def payload(rng):
    out = bytearray()
    for _ in range(rng.randint(1, 8)):
        kind = rng.randrange(5)
        if kind == 4:
            out += (rng.choice(COMMANDS) + "\n").encode()
        elif kind == 0:
            out += bytes(rng.randrange(256) for _ in range(rng.randint(1, 300)))
        elif kind == 1:
            out += (" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 5))) + "\n").encode()
        elif kind == 2:
            out += b"z" * rng.randint(4000, 9000) + (b"\n" if rng.random() < 0.5 else b"")
        else:
            out += b"\r\n"
    # "quit" and "device reset" would end or restart the device mid-run.
    out = bytes(out).replace(b"quit", b"qu!t").replace(b"reset", b"res!t")
    return re.sub(rb"advance([ \t]+)(\d+)",
                  lambda m: b"advance" + m.group(1) +
                  (m.group(2) if len(m.group(2)) < 6 and int(m.group(2)) <= MAX_ADVANCE_MS
                   else b"60000"), out)


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.connections = self.sent = self.lines = self.ok = self.err = self.big = 0

    def add(self, **figures):
        with self.lock:
            for name, value in figures.items():
                setattr(self, name, getattr(self, name) + value)


def check_line(line):
    """A reply line must be UTF-8 text without control characters (tab aside)."""
    text = line.decode("utf-8")  # raises on bytes that are not UTF-8
    for c in text:
        if (ord(c) < 0x20 and c != "\t") or 0x7F <= ord(c) < 0xA0 or c in "\u2028\u2029":
            raise RuntimeError(f"unquoted control character {c!r} in reply line {text[:80]!r}")


def read_replies(conn, buffer, count, counts):
    """Reads `count` whole replies: the last one's lines."""
    replies = 0
    lines = []
    ok = err = big = 0
    size = 0
    start = 0  # where the next line begins in buffer
    while replies < count:
        newline = buffer.find(b"\n", start)
        if newline < 0:
            del buffer[:start]  # once a chunk, not once a line
            start = 0
            chunk = conn.recv(1 << 20)
            if not chunk:
                raise RuntimeError(f"device closed a connection after {replies} of {count} replies")
            buffer += chunk
            continue
        line = bytes(buffer[start:newline])
        start = newline + 1
        check_line(line)
        size += len(line) + 1
        if line == b"OK" or line.startswith(b"ERR"):
            ok += line == b"OK"
            err += line != b"OK"
            big += size > (1 << 20)
            replies += 1
            if replies < count:
                lines = []
            size = 0
        else:
            lines.append(line)
    counts.add(ok=ok, err=err, big=big, lines=count)
    return lines


def client(path, seed, until, counts, errors):
    rng = random.Random(seed)
    rounds = 0
    try:
        while time.monotonic() < until:
            rounds += 1
            with socket.socket(socket.AF_UNIX) as conn:
                conn.settimeout(120)
                connect(conn, path)
                data = payload(rng)
                counts.add(connections=1, sent=len(data))
                if rounds % 5 == 0:
                    conn.sendall(data)
                    continue
                data += b"\nclock now\n"
                # Sent from a thread of its own: a long reply must be read
                # while the rest is still being sent.
                sender = threading.Thread(target=conn.sendall, args=(data,))
                sender.start()
                last = read_replies(conn, bytearray(), data.count(b"\n"), counts)
                sender.join()
                if not last or last[-1] != b"mode sim":
                    raise RuntimeError(f"the last reply is not the marker's: {last[-3:]!r}")
    except Exception as error:  # noqa: BLE001 - reported as the run's failure
        errors.append(f"client {seed}: round {rounds}: {error!r}")


def connect(conn, path):
    # A full backlog (every client connecting at once) is tried again.
    deadline = time.monotonic() + 10
    while True:
        try:
            conn.connect(path)
            return
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.01)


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
        with open(os.path.join(folder, "registry.reg"), "w") as registry:
            registry.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Fuzz]\n\"Big\"=hex:" +
                           ",".join(["5a"] * BIG_VALUE_BYTES) + "\n")
        device = subprocess.Popen([args.binary, "--clock", "sim", "--display", "headless",
                                   "--device-dir", folder],
                                  stdout=subprocess.PIPE, text=True)
        ready = device.stdout.readline()
        if "device console on" not in ready:
            print(f"fuzz: the device did not start: {ready!r}", file=sys.stderr)
            return 1
        path = os.path.join(folder, "console.sock")
        until = time.monotonic() + args.seconds
        counts, errors = Counts(), []
        threads = [threading.Thread(target=client, args=(path, args.seed + i, until, counts, errors))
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
        rounds = counts.connections
        print(f"fuzz: {args.clients} clients, {elapsed:.1f} s, {rounds} connections, "
              f"{counts.sent / 1e6:.1f} MB sent, {rounds / elapsed:.0f} connections/s")
        print(f"fuzz: {counts.lines} lines answered by {counts.ok + counts.err} replies "
              f"({counts.ok} OK, {counts.err} ERR, {counts.big} over 1 MiB)")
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
