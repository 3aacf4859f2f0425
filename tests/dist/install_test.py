#!/usr/bin/env python3
"""Installs the build into a temporary prefix and checks what a user and a
desktop get: the program answers --version, the manual page describes every
option --help lists, the desktop entry and the autostart entry pass
desktop-file-validate, the user unit is Type=notify and passes
systemd-analyze verify, the icon is a PNG with transparency, and all of
them start the laptop profile.

Also that the README's option table is --help's, so the two never drift.

    install_test.py CMAKE BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

CMAKE, BUILD, SOURCE = sys.argv[1:4]
PROFILE = "--power auto --actions logind --storage host --display tray"


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=30)


def png_rgba(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind, b"")
        chunks[kind] += data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, colour) == (8, 6), f"{path}: not 8-bit RGBA"
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = width * 4
    rows, previous = [], bytes(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, line = line[0], bytearray(line[1:])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[x] = (line[x] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="kestrune-install-")
        installed = run(CMAKE, "--install", BUILD, "--prefix", cls.prefix)
        if installed.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + installed.stdout + installed.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix)

    def path(self, relative):
        path = os.path.join(self.prefix, relative)
        self.assertTrue(os.path.isfile(path), relative + " is not installed")
        return path

    def read(self, relative):
        with open(self.path(relative), encoding="utf-8") as f:
            return f.read()

    def test_the_installed_program_answers_its_version(self):
        binary = self.path("bin/kestrune")
        self.assertTrue(os.access(binary, os.X_OK))
        answer = run(binary, "--version")
        self.assertEqual((answer.returncode, answer.stdout, answer.stderr),
                         (0, "kestrune 2.1.0.0\n", ""))

    def test_the_installed_program_takes_the_laptop_profile(self):
        # --version after the profile: every option of it parsed, no device started.
        answer = run(self.path("bin/kestrune"), *PROFILE.split(), "--version")
        self.assertEqual((answer.returncode, answer.stderr), (0, ""))

    def test_the_manual_page_describes_every_option(self):
        page = self.read("share/man/man1/kestrune.1")
        for section in ("NAME", "SYNOPSIS", "OPTIONS", "DEVICE CONSOLE", "FILES", "EXIT STATUS",
                        "EXAMPLES"):
            self.assertRegex(page, r"(?m)^\.SH \"?" + section + r"\"?$")
        self.assertIn('"Kestrune 2.1.0.0"', page)
        # The files it names are where this install put them.
        for relative in ("etc/xdg/autostart/kestrune.desktop", "lib/systemd/user/kestrune.service"):
            self.assertIn("\n.I " + self.path(relative) + "\n", page)
        options = re.findall(r"(?m)^  (?:-\w, )?(--[\w-]+)", run(self.path("bin/kestrune"),
                                                                 "--help").stdout)
        self.assertGreaterEqual(len(options), 10)
        for option in options:
            self.assertIn("\\fB" + option.replace("-", "\\-") + "\\fR", page, option)
        self.assertNotIn("@", page.replace("\\(aq", ""))  # every placeholder filled
        lint = run("man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                   self.path("share/man/man1/kestrune.1"))
        self.assertEqual(lint.returncode, 0, lint.stderr)
        self.assertEqual(lint.stderr, "")

    def test_the_readmes_option_table_is_the_help(self):
        options = run(self.path("bin/kestrune"), "--help").stdout.split("\n\n", 2)[2]
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        self.assertIn("".join("  " + line + "\n" for line in options.splitlines()), readme)

    def test_the_desktop_and_autostart_entries_start_the_laptop_profile(self):
        for relative in ("share/applications/kestrune.desktop", "etc/xdg/autostart/kestrune.desktop"):
            with self.subTest(relative):
                check = run("desktop-file-validate", self.path(relative))
                self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
                entry = self.read(relative)
                # The program where it was installed, the prefix given to
                # cmake --install and not the configured one.
                self.assertRegex(entry, r"(?m)^Exec=" + re.escape(self.path("bin/kestrune") + " "
                                                                  + PROFILE) + "$")
                self.assertIn("\nIcon=kestrune\n", entry)
                self.assertNotIn("--allow-reboot", entry)

    def test_the_user_unit_is_notified_and_starts_the_laptop_profile(self):
        unit = self.read("lib/systemd/user/kestrune.service")
        self.assertIn("\nType=notify\n", unit)
        self.assertRegex(unit, r"(?m)^ExecStart=" + re.escape(self.path("bin/kestrune") + " "
                                                             + PROFILE) + "$")
        self.assertNotIn("--allow-reboot", unit)
        self.assertIn("\nWantedBy=graphical-session.target\n", unit)
        # systemd's own check: it finds the binary and the manual page the
        # unit documents.
        with tempfile.TemporaryDirectory() as scratch:
            copy = self.path("lib/systemd/user/kestrune.service")
            runtime = os.path.join(scratch, "runtime")
            os.mkdir(runtime, 0o700)
            env = dict(os.environ, XDG_RUNTIME_DIR=runtime,
                       MANPATH=os.path.join(self.prefix, "share/man"))
            check = subprocess.run(["systemd-analyze", "--user", "verify", copy], env=env,
                                   capture_output=True, text=True, timeout=30)
            self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))

    def test_the_icon_is_the_programs_battery_on_a_transparent_ground(self):
        width, height, rows = png_rgba(self.path("share/icons/hicolor/32x32/apps/kestrune.png"))
        self.assertEqual((width, height), (32, 32))
        corners = [rows[y][x * 4 + 3] for x in (0, 31) for y in (0, 31)]
        self.assertEqual(corners, [0, 0, 0, 0])
        charge = rows[24][16 * 4:16 * 4 + 4]
        self.assertEqual(charge[3], 0xFF)
        self.assertGreater(charge[1], charge[0])  # green


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
