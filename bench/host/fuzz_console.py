#!/usr/bin/env python3
"""Long fuzz run of the device console against the kestrune executable.

    bench/host/fuzz_console.py [--binary PATH] [--seconds N] [--clients N]
                               [--resets-per-minute N] [--seed N]

Starts kestrune on a simulated device in a temporary folder (its registry
seeded with a 2 MB value, so that some replies are megabytes long), then has
many clients (45 by default: more than the console's 32 places, so that
newcomers evict quiet ones) send batches of random bytes, half-formed
commands, whole ones (device off and wake, theme, the long replies),
over-long lines up to 1 MiB, each batch in pieces at random moments; now and
then a batch holds a `device reset`, which restarts the device process with
its connections. Each batch ends with a sentinel line, an unknown command of
its own name, so its reply says which line it answers: every line must get
exactly one reply, ended by one OK or ERR line, and the sentinel's must be
the batch's last. A batch whose replies are not so is out of step; the run
counts them and fails when there are any. Every reply line must also be
framing-safe text (UTF-8, no control characters but tab). A connection
closed by the console with a reason (busy, evicted) is not a fault; one
closed without a reason is counted. Afterwards the device must still answer
and end cleanly. tests/host's fuzz is a short run of the same checks.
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
# a long advance take a while, which holds up every change (they run one at a
# time) without being a hang.
MAX_ADVANCE_MS = 60000

# Why the console may close a connection, said in its last line.
CLOSED_WITH_A_REASON = (b"ERR the console is busy", b"ERR a line was not finished in time",
                        b"ERR idle for too long")


def payload(rng):
    out = bytearray()
    for _ in range(rng.randint(1, 8)):
        kind = rng.randrange(40)
        if kind < 8:
            out += (rng.choice(COMMANDS) + "\n").encode()
        elif kind < 16:
            out += bytes(rng.randrange(256) for _ in range(rng.randint(1, 300)))
        elif kind < 28:
            out += (" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 5))) + "\n").encode()
        elif kind < 34:
            out += b"z" * rng.randint(4000, 9000) + (b"\n" if rng.random() < 0.5 else b"")
        elif kind == 34:
            out += b"y" * (1 << 20) + b"\n"
        else:
            out += b"\r\n"
    # "quit" and "device reset" would end or restart the device at random;
    # resets come as whole lines at the rate asked for.
    out = bytes(out).replace(b"quit", b"qu!t").replace(b"reset", b"res!t")
    return re.sub(rb"advance([ \t]+)(\d+)",
                  lambda m: b"advance" + m.group(1) +
                  (m.group(2) if len(m.group(2)) < 6 and int(m.group(2)) <= MAX_ADVANCE_MS
                   else b"60000"), out)


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.connections = self.batches = self.sent = self.lines = self.ok = self.err = 0
        self.big = self.resets = self.out_of_step = self.closed = self.closed_silently = 0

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


class Replies:
    """Reads whole replies from one connection; remembers bytes read past one."""

    def __init__(self, conn):
        self.conn = conn
        self.buffer = bytearray()
        self.start = 0  # where the next line begins in buffer

    def next(self):
        """The status line (OK or ERR ...) ending the next reply, and the
        reply's size; None at the end of the stream."""
        size = 0
        while True:
            newline = self.buffer.find(b"\n", self.start)
            if newline < 0:
                del self.buffer[:self.start]  # once a chunk, not once a line
                self.start = 0
                chunk = self.conn.recv(1 << 20)
                if not chunk:
                    return None, size
                self.buffer += chunk
                continue
            line = bytes(self.buffer[self.start:newline])
            self.start = newline + 1
            check_line(line)
            size += len(line) + 1
            if line == b"OK" or line.startswith(b"ERR"):
                return line, size


def send_in_pieces(conn, data, rng):
    """Sends `data` as a client typing in bursts would: in pieces, with short
    pauses. The console may close the connection meanwhile (eviction)."""
    try:
        at = 0
        while at < len(data):
            piece = rng.randint(1, max(1, len(data) - at)) if rng.random() < 0.3 else len(data)
            conn.sendall(data[at:at + piece])
            at += piece
            if at < len(data):
                time.sleep(rng.random() * 0.02)
    except OSError:
        pass


def report_out_of_step(seen, expected):
    """Says what a batch out of step got instead (its replies' last lines)."""
    print(f"fuzz: out of step: {len(seen)} replies for {expected} lines, the last: {seen[-3:]!r}",
          file=sys.stderr)
    return "out of step"


def run_batch(conn, replies, data, sentinel, rng, counts):
    """Sends one batch and reads its replies: 'ok', 'closed' (by the console
    with a reason), 'closed silently' or 'out of step'."""
    expected = data.count(b"\n")
    want = b"ERR unknown command '" + sentinel + b"' (try help)"
    sender = threading.Thread(target=send_in_pieces,
                              args=(conn, data, random.Random(rng.random())))
    sender.start()
    try:
        ok = err = big = 0
        seen = []
        for i in range(expected):
            try:
                status, size = replies.next()
            except ConnectionResetError:
                status = None
            if status is None:
                return "closed silently"
            ok += status == b"OK"
            err += status != b"OK"
            big += size > (1 << 20)
            seen.append(status[:60])
            if status == want:
                return "ok" if i == expected - 1 else report_out_of_step(seen, expected)
            if status.startswith(CLOSED_WITH_A_REASON):
                return "closed"
        return report_out_of_step(seen, expected)
    finally:
        counts.add(ok=ok, err=err, big=big, lines=expected)
        sender.join()


def client(path, seed, until, reset_chance, counts, errors):
    rng = random.Random(seed)
    batches = 0
    try:
        while time.monotonic() < until:
            with socket.socket(socket.AF_UNIX) as conn:
                conn.settimeout(120)
                connect(conn, path)
                counts.add(connections=1)
                replies = Replies(conn)
                for _ in range(rng.randint(1, 5)):
                    if time.monotonic() >= until:
                        break
                    batches += 1
                    data = payload(rng)
                    if rng.random() < reset_chance:
                        data += b"\ndevice reset\n"
                        counts.add(resets=1)
                    if rng.random() < 0.1:
                        # Sent and left without reading.
                        send_in_pieces(conn, data, rng)
                        break
                    sentinel = f"sentinel-{seed}-{batches}".encode()
                    data += b"\n" + sentinel + b"\n"
                    counts.add(batches=1, sent=len(data))
                    outcome = run_batch(conn, replies, data, sentinel, rng, counts)
                    if outcome == "out of step":
                        counts.add(out_of_step=1)
                    elif outcome == "closed":
                        counts.add(closed=1)
                    elif outcome == "closed silently":
                        counts.add(closed_silently=1)
                    if outcome != "ok":
                        break
    except Exception as error:  # noqa: BLE001 - reported as the run's failure
        errors.append(f"client {seed}: batch {batches}: {error!r}")


def connect(conn, path):
    # A full backlog (every client connecting at once, or a reset under way)
    # is tried again.
    deadline = time.monotonic() + 30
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
        connect(conn, path)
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
    parser.add_argument("--clients", type=int, default=45)
    parser.add_argument("--resets-per-minute", type=float, default=6)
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
        starts = [1]

        def count_starts():  # one readiness line a start; read so the pipe never fills
            for line in device.stdout:
                starts[0] += "device console on" in line
        threading.Thread(target=count_starts, daemon=True).start()

        path = os.path.join(folder, "console.sock")
        until = time.monotonic() + args.seconds
        counts, errors = Counts(), []
        # About one batch a second a client: the chance that a batch resets.
        reset_chance = min(1.0, args.resets_per_minute / 60 / max(1, args.clients))
        threads = [threading.Thread(target=client,
                                    args=(path, args.seed + i, until, reset_chance, counts,
                                          errors))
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
        c = counts
        print(f"fuzz: {args.clients} clients, {elapsed:.1f} s, {c.connections} connections, "
              f"{c.batches} batches, {c.sent / 1e6:.1f} MB sent, {c.resets} resets asked, "
              f"{starts[0] - 1} restarts")
        print(f"fuzz: {c.lines} lines answered by {c.ok + c.err} replies "
              f"({c.ok} OK, {c.err} ERR, {c.big} over 1 MiB)")
        print(f"fuzz: {c.out_of_step} batches out of step, {c.closed} connections closed with "
              f"a reason, {c.closed_silently} without")
        ok = (not errors and c.out_of_step == 0 and "BatteryLifePercent 7\n" in after
              and quit_reply == "OK\n" and code == 0 and not os.path.exists(path))
        for error in errors:
            print(f"fuzz: {error}", file=sys.stderr)
        if not ok:
            print(f"fuzz: FAILED (exit {code}, after: {after!r}, quit: {quit_reply!r})",
                  file=sys.stderr)
            return 1
        print("fuzz: every reply answered its own line; the device ended cleanly")
        return 0


if __name__ == "__main__":
    sys.exit(main())
