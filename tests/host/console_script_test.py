#!/usr/bin/env python3
"""scripts/console against stand-in consoles: what it does when the console
is not taking connections. Run by ctest (every wait here has a deadline)."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "console")


def run_script(*args, timeout=30):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True,
                          timeout=timeout)


class FullBacklog:
    """A listening socket that accepts nothing, its backlog filled."""

    def __init__(self, path):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(0)
        self.fillers = []
        while True:
            filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            filler.setblocking(False)
            try:
                filler.connect(path)
            except BlockingIOError:
                filler.close()
                break
            self.fillers.append(filler)

    def close(self):
        for filler in self.fillers:
            filler.close()
        self.listener.close()


class ConsoleScript(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="kestrune-script-")
        self.path = os.path.join(self.folder.name, "console.sock")

    def tearDown(self):
        self.folder.cleanup()

    def listen(self):
        """The device's console coming up at the path."""
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(self.path)
        listener.listen(1)
        listener.settimeout(20)
        return listener

    def accept_a_line(self, listener):
        """The script's connection, once its first command line has come."""
        conn, _ = listener.accept()
        conn.settimeout(20)
        data = b""
        while not data.endswith(b"\n"):
            data += conn.recv(4096)
        return conn

    def test_a_full_backlog_is_tried_again_then_named(self):
        backlog = FullBacklog(self.path)
        try:
            result = run_script("--socket", self.path, "--wait", "0.5", "help")
        finally:
            backlog.close()
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stderr.splitlines()[-1],
                         f"console: cannot reach the device at {self.path}: "
                         "its backlog of connections is full (waited 0.5 s)")

    def test_a_backlog_that_clears_is_served(self):
        backlog = FullBacklog(self.path)
        script = subprocess.Popen([sys.executable, SCRIPT, "--socket", self.path, "help"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        def serve():
            # Clears the backlog, then answers every connection's line.
            for filler in backlog.fillers:
                filler.close()
            backlog.listener.settimeout(20)
            while True:
                try:
                    conn, _ = backlog.listener.accept()
                except OSError:
                    return
                with conn:
                    conn.settimeout(20)
                    data = b""
                    while not data.endswith(b"\n"):
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                    if data:
                        conn.sendall(b"served\nOK\n")
                        return

        server = threading.Thread(target=serve)
        server.start()
        out, err = script.communicate(timeout=30)
        server.join(timeout=30)
        backlog.listener.close()
        # It may have found the backlog full once, and said it waits.
        waited = (f"console: waiting up to 5 s for the device at {self.path} "
                  "(its backlog of connections is full)\n")
        self.assertEqual((script.returncode, out, err.replace(waited, "")), (0, "served\n", ""))

    def test_a_device_that_never_starts_is_waited_for_then_named(self):
        result = run_script("--socket", self.path, "--wait", "0.3", "help")
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stderr,
                         f"console: waiting up to 0.3 s for the device at {self.path} "
                         "(not started yet)\n"
                         f"console: cannot reach the device at {self.path}: "
                         "not started yet (waited 0.3 s)\n")
        result = run_script("--socket", self.path, "--wait", "0", "help")
        self.assertEqual((result.returncode, result.stderr),
                         (3, f"console: cannot reach the device at {self.path}: not started yet\n"))
        self.assertEqual(run_script("--wait", "-1", "help").returncode, 2)

    def test_a_device_that_is_starting_is_waited_for(self):
        # The script says it waits; then the device's console comes up.
        script = subprocess.Popen([sys.executable, SCRIPT, "--socket", self.path, "--wait", "20",
                                   "help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
        waiting = script.stderr.readline()
        self.assertEqual(waiting, f"console: waiting up to 20 s for the device at {self.path} "
                                  "(not started yet)\n")
        listener = self.listen()
        with self.accept_a_line(listener) as conn:
            conn.sendall(b"help\nOK\n")
        out, err = script.communicate(timeout=30)
        listener.close()
        self.assertEqual((script.returncode, out, err), (0, "help\n", ""))

    def test_a_reader_that_stops_early_ends_it_quietly(self):
        # As `scripts/console help | head -1` does: the reader goes after one
        # line of a long reply. No message; the status a closed pipe gives.
        listener = self.listen()
        script = subprocess.Popen([sys.executable, SCRIPT, "--socket", self.path, "help"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with self.accept_a_line(listener) as conn:

            def send():
                try:
                    conn.sendall(b"line\n" * 100000 + b"OK\n")
                except OSError:
                    pass  # the script has gone, as it should

            sender = threading.Thread(target=send)
            sender.start()
            self.assertEqual(script.stdout.readline(), b"line\n")
            script.stdout.close()
            err = script.stderr.read()
            script.wait(timeout=30)
            conn.close()
            sender.join(timeout=30)
        listener.close()
        self.assertEqual((script.returncode, err), (141, b""))


if __name__ == "__main__":
    unittest.main()
