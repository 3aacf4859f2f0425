#!/usr/bin/env python3
"""Installs the build as a user would, into a temporary DESTDIR (never
the machine's own /etc), and checks what a user and a desktop get: the
program answers --version, the manual page describes every option --help
lists, the desktop entry and the autostart entry pass
desktop-file-validate, the user unit is Type=notify and passes
systemd-analyze verify, the icon is the program's at each size of its
icon resource, and all of them start the laptop profile: the login's
(autostart entry, user unit) in the background, the menu's not.

Also where the autostart entry goes for each prefix, that the install says
where each file went, and that the README's option table is --help's.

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
LOGIN = PROFILE + " --background"
GENERATOR = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=30, **kwargs)


def install(destdir, *args):
    """cmake --install into DESTDIR: its output."""
    installed = run(CMAKE, "--install", BUILD, *args, env=dict(os.environ, DESTDIR=destdir))
    if installed.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + installed.stdout + installed.stderr)
    return installed.stdout


def ico_images(path):
    """{(width, height): rows of (r, g, b, a)} of a 4-bit icon file (what
    app/resources/make_icon.py draws)."""
    with open(path, "rb") as f:
        data = f.read()
    images = {}
    for i in range(struct.unpack("<HHH", data[:6])[2]):
        width, height, _, _, _, bits, _, offset = struct.unpack(
            "<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        assert bits == 4, path
        at = offset + 40
        palette = [data[at + 4 * c:at + 4 * c + 3][::-1] for c in range(16)]
        at += 64
        colour_stride = (width // 2 + 3) // 4 * 4
        mask_stride = ((width + 7) // 8 + 3) // 4 * 4
        mask_at = at + colour_stride * height
        rows = []
        for y in reversed(range(height)):
            row = []
            for x in range(width):
                index = data[at + y * colour_stride + x // 2] >> (0 if x % 2 else 4) & 0xF
                clear = data[mask_at + y * mask_stride + x // 8] & (0x80 >> (x % 8))
                row.append(tuple(palette[index]) + ((0,) if clear else (0xFF,)))
            rows.append(row)
        images[(width, height)] = rows
    return images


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


def configured_prefix():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        return re.search(r"(?m)^CMAKE_INSTALL_PREFIX:PATH=(.*)$", f.read()).group(1)


class InstalledTree(unittest.TestCase):
    """The build installed with its configured prefix, as `sudo cmake
    --install` does, but under a DESTDIR."""

    @classmethod
    def setUpClass(cls):
        cls.destdir = tempfile.mkdtemp(prefix="kestrune-install-")
        cls.addClassCleanup(shutil.rmtree, cls.destdir)  # also when the install fails
        cls.prefix = configured_prefix()
        cls.output = install(cls.destdir)
        cls.autostart = "/etc/xdg/autostart" if cls.prefix in ("/usr", "/usr/local") else \
            cls.prefix + "/etc/xdg/autostart"

    def installed(self, path):
        """Where the file that is `path` once installed is now; `path` is
        relative to the prefix unless absolute."""
        full = self.destdir + os.path.join(self.prefix, path)
        self.assertTrue(os.path.isfile(full), path + " is not installed")
        return full

    def read(self, path):
        with open(self.installed(path), encoding="utf-8") as f:
            return f.read()

    def test_the_installed_program_answers_its_version(self):
        binary = self.installed("bin/kestrune")
        self.assertTrue(os.access(binary, os.X_OK))
        answer = run(binary, "--version")
        self.assertEqual((answer.returncode, answer.stdout, answer.stderr),
                         (0, "kestrune 2.1.0.0\n", ""))

    def test_the_installed_program_takes_the_laptop_profile(self):
        # --version after the profile: every option of it parsed, no device started.
        answer = run(self.installed("bin/kestrune"), *LOGIN.split(), "--version")
        self.assertEqual((answer.returncode, answer.stderr), (0, ""))

    def test_the_install_says_where_each_file_went(self):
        said = set(re.findall(r"(?m)^-- (?:Installing|Up-to-date): (.*)$", self.output))
        for folder, _, names in os.walk(self.destdir):
            for name in names:
                self.assertIn(os.path.join(folder, name), said)
        # Where a session reads them: no note.
        if self.autostart == "/etc/xdg/autostart":
            self.assertNotIn("kestrune:", self.output)

    def test_the_manual_page_describes_every_option(self):
        page = self.read("share/man/man1/kestrune.1")
        for section in ("NAME", "SYNOPSIS", "OPTIONS", "STARTING AT LOGIN", "DEVICE CONSOLE",
                        "FILES", "EXIT STATUS", "EXAMPLES"):
            self.assertRegex(page, r"(?m)^\.SH \"?" + section + r"\"?$")
        self.assertIn('"Kestrune 2.1.0.0"', page)
        # The files it names are where this install put them.
        for path in (self.autostart + "/kestrune.desktop",
                     os.path.join(self.prefix, "lib/systemd/user/kestrune.service")):
            self.assertIn("\n.I " + path + "\n", page)
        options = re.findall(r"(?m)^  (?:-\w, )?(--[\w-]+)", run(self.installed("bin/kestrune"),
                                                                 "--help").stdout)
        self.assertGreaterEqual(len(options), 10)
        for option in options:
            self.assertIn("\\fB" + option.replace("-", "\\-") + "\\fR", page, option)
        self.assertNotRegex(page, r"@[A-Z_]+@")  # every placeholder filled
        lint = run("man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                   self.installed("share/man/man1/kestrune.1"))
        self.assertEqual(lint.returncode, 0, lint.stderr)
        self.assertEqual(lint.stderr, "")

    def test_the_readmes_option_table_is_the_help(self):
        options = run(self.installed("bin/kestrune"), "--help").stdout.split("\n\n", 2)[2]
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        self.assertIn("".join("  " + line + "\n" for line in options.splitlines()), readme)

    def test_the_menu_starts_the_profile_and_the_login_starts_it_in_the_background(self):
        binary = os.path.join(self.prefix, "bin/kestrune")
        for path, line in (("share/applications/kestrune.desktop", PROFILE),
                           (self.autostart + "/kestrune.desktop", LOGIN)):
            with self.subTest(path):
                check = run("desktop-file-validate", self.installed(path))
                self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
                entry = self.read(path)
                # The program where it was installed (without the DESTDIR).
                self.assertRegex(entry, r"(?m)^Exec=" + re.escape(binary + " " + line) + "$")
                # An entry left behind by a removal (it is a conffile) starts nothing.
                self.assertIn("\nTryExec=" + binary + "\n", entry)
                self.assertIn("\nIcon=kestrune\n", entry)
                self.assertNotIn("--allow-reboot", entry)

    def test_a_systemd_session_starts_the_autostart_entry_once_in_the_background(self):
        # systemd's generator turns the entry into the session's one unit;
        # with the program gone (removed, the entry a conffile left behind),
        # into none.
        binary = os.path.join(self.prefix, "bin/kestrune")
        entry = self.read(self.autostart + "/kestrune.desktop")
        for there in (True, False):
            with self.subTest(program_installed=there), tempfile.TemporaryDirectory() as scratch:
                os.makedirs(os.path.join(scratch, "xdg/autostart"))
                # The entry naming the program where it is now (the
                # generator looks for it).
                now = self.installed("bin/kestrune") if there else scratch + "/gone"
                with open(os.path.join(scratch, "xdg/autostart/kestrune.desktop"), "w") as f:
                    f.write(entry.replace(binary, now))
                out = os.path.join(scratch, "units")
                os.mkdir(out)
                env = dict(os.environ, XDG_CONFIG_DIRS=os.path.join(scratch, "xdg"),
                           XDG_CONFIG_HOME=os.path.join(scratch, "home"))
                generated = run(GENERATOR, out, out, out, env=env)
                self.assertEqual(generated.returncode, 0, generated.stderr)
                if not there:
                    self.assertEqual(os.listdir(out), [])
                    continue
                with open(os.path.join(out, "app-kestrune@autostart.service")) as f:
                    self.assertRegex(f.read(), r"(?m)^ExecStart=:" + re.escape(
                        now + " " + LOGIN) + "$")
                self.assertEqual(os.listdir(os.path.join(out, "xdg-desktop-autostart.target.wants")),
                                 ["app-kestrune@autostart.service"])

    def test_the_user_unit_is_notified_and_starts_the_profile_in_the_background(self):
        unit = self.read("lib/systemd/user/kestrune.service")
        self.assertIn("\nType=notify\n", unit)
        self.assertRegex(unit, r"(?m)^ExecStart=" + re.escape(
            os.path.join(self.prefix, "bin/kestrune") + " " + LOGIN) + "$")
        self.assertNotIn("--allow-reboot", unit)
        self.assertIn("\nWantedBy=graphical-session.target\n", unit)
        # systemd's own check: it finds the binary and the manual page the
        # unit documents (a copy naming the binary under the DESTDIR).
        with tempfile.TemporaryDirectory() as scratch:
            copy = os.path.join(scratch, "kestrune.service")
            with open(copy, "w") as f:
                f.write(unit.replace(os.path.join(self.prefix, "bin/kestrune"),
                                     self.installed("bin/kestrune")))
            runtime = os.path.join(scratch, "runtime")
            os.mkdir(runtime, 0o700)
            env = dict(os.environ, XDG_RUNTIME_DIR=runtime,
                       MANPATH=os.path.dirname(os.path.dirname(
                           self.installed("share/man/man1/kestrune.1"))))
            check = run("systemd-analyze", "--user", "verify", copy, env=env)
            self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))

    def test_the_icon_is_the_programs_at_each_size_of_its_resource(self):
        expected = ico_images(os.path.join(BUILD, "app/resources/kestrune.ico"))
        self.assertEqual(sorted(expected), [(16, 16), (32, 32)])
        themed = self.destdir + os.path.join(self.prefix, "share/icons/hicolor")
        self.assertEqual(sorted(os.listdir(themed)), sorted(f"{w}x{h}" for w, h in expected))
        for (width, height), rows in expected.items():
            with self.subTest(size=width):
                got_width, got_height, got = png_rgba(
                    self.installed(f"share/icons/hicolor/{width}x{height}/apps/kestrune.png"))
                self.assertEqual((got_width, got_height), (width, height))
                for y in range(height):
                    for x in range(width):
                        pixel = tuple(got[y][x * 4:x * 4 + 4])
                        want = rows[y][x]
                        # A clear pixel's colour does not matter.
                        self.assertEqual(pixel if want[3] else pixel[3], want if want[3] else 0,
                                         (x, y))
        # The battery: transparent corners, a green charge.
        _, _, rows = png_rgba(self.installed("share/icons/hicolor/32x32/apps/kestrune.png"))
        self.assertEqual([rows[y][x * 4 + 3] for x in (0, 31) for y in (0, 31)], [0, 0, 0, 0])
        self.assertGreater(rows[24][16 * 4 + 1], rows[24][16 * 4])


class AutostartFolder(unittest.TestCase):
    """Where the autostart entry goes: /etc/xdg/autostart for the prefixes
    /usr and /usr/local, else under the prefix; the cache variable's folder
    when it is set."""

    def test_each_prefix_and_override(self):
        cases = [("/usr", "", "/etc/xdg/autostart"),
                 ("/usr/local", "", "/etc/xdg/autostart"),
                 ("/usr/local/", "", "/etc/xdg/autostart"),
                 ("/usr//local/share/..", "", "/etc/xdg/autostart"),
                 ("/", "", "/etc/xdg/autostart"),
                 ("/opt/kestrune", "", "/opt/kestrune/etc/xdg/autostart"),
                 ("/usr/locale", "", "/usr/locale/etc/xdg/autostart"),
                 ("/home/u/.local", "", "/home/u/.local/etc/xdg/autostart"),
                 ("/usr", "/etc/xdg/elsewhere/", "/etc/xdg/elsewhere"),
                 ("/opt/kestrune", "xdg/autostart", "/opt/kestrune/xdg/autostart")]
        with tempfile.TemporaryDirectory() as scratch:
            script = os.path.join(scratch, "ask.cmake")
            with open(script, "w") as f:
                f.write(f"include({SOURCE}/dist/autostart_dir.cmake)\n"
                        "kestrune_autostart_dir(\"${PREFIX}\" \"${OVERRIDE}\" dir)\n"
                        "message(\"${dir}\")\n")
            for prefix, override, folder in cases:
                with self.subTest(prefix=prefix, override=override):
                    answer = run(CMAKE, f"-DPREFIX={prefix}", f"-DOVERRIDE={override}",
                                 "-P", script)
                    self.assertEqual((answer.returncode, answer.stderr), (0, folder + "\n"))

    def test_another_prefix_keeps_the_entries_under_it_and_says_so(self):
        with tempfile.TemporaryDirectory() as destdir:
            output = install(destdir, "--prefix", "/opt/kestrune")
            entry = destdir + "/opt/kestrune/etc/xdg/autostart/kestrune.desktop"
            self.assertIn("-- Installing: " + entry + "\n", output)
            self.assertIn("-- kestrune: desktop sessions read /opt/kestrune/etc/xdg/autostart "
                          "only when XDG_CONFIG_DIRS names /opt/kestrune/etc/xdg\n", output)
            self.assertIn("-- kestrune: systemd does not look in /opt/kestrune/lib/systemd/user",
                          output)
            with open(entry, encoding="utf-8") as f:
                self.assertIn("\nExec=/opt/kestrune/bin/kestrune " + LOGIN + "\n", f.read())
            self.assertEqual(os.listdir(destdir), ["opt"])  # nothing in /etc


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
