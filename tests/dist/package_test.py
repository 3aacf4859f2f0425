#!/usr/bin/env python3
"""Builds the Debian package as a packager would, from a `git archive` copy
of the tree in a temporary folder (never in the source tree), and checks
what apt would install: the files and where they go, the run-time
dependencies (the libraries, and the fonts the device's GDI maps its faces
to), the entries and the manual page, that the user unit is left for the
user to enable, and that lintian and desktop-file-validate find nothing
wrong.

    package_test.py SOURCE_DIR

The copy is of the checked-out commit with the tracked files' changes (git
stash create), so what is tested is what would be committed.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1]
PROFILE = "--power auto --actions logind --storage host --display tray"
BUILD_TIMEOUT = 600

# Every file the package holds; folders are not listed.
CONTENTS = {
    "etc/xdg/autostart/kestrune.desktop",
    "usr/bin/kestrune",
    "usr/lib/systemd/user/kestrune.service",
    "usr/share/applications/kestrune.desktop",
    "usr/share/doc/kestrune/changelog.gz",
    "usr/share/doc/kestrune/copyright",
    "usr/share/icons/hicolor/16x16/apps/kestrune.png",
    "usr/share/icons/hicolor/32x32/apps/kestrune.png",
    "usr/share/man/man1/kestrune.1.gz",
}
# The libraries the program links, as the packages that hold them.
LIBRARIES = ("libsdl2-2.0-0", "libfreetype6", "libfontconfig1", "libpng16-16", "libsystemd0")


def run(*args, **kwargs):
    kwargs.setdefault("timeout", 60)
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def font_faces():
    """The GDI's faces, each its list of (family, fontconfig weight) in
    order of preference, from platform/src/gdi/fonts.cc."""
    with open(os.path.join(SOURCE, "platform/src/gdi/fonts.cc"), encoding="utf-8") as f:
        text = f.read()
    faces = re.findall(r"constexpr Candidate \w+\[\] = \{(.*?)\};", text, re.S)
    assert len(faces) >= 4, "no font lists in fonts.cc"
    return [re.findall(r'\{"([^"]+)", FC_WEIGHT_(\w+)\}', face) for face in faces]


def font_package(family, weight):
    """The Debian package of the font this computer serves for `family` in
    `weight` (as the GDI asks fontconfig: its best match, if it is that
    family in that weight), or None when it has none."""
    match = run("fc-match", "--format=%{file}\n%{family}\n%{weight}",
                f"{family}:weight={weight.lower()}").stdout.split("\n")
    if len(match) != 3 or family.lower() not in match[1].lower().split(","):
        return None
    wanted = {"REGULAR": 80, "BOLD": 200}[weight]
    if int(float(match[2])) != wanted:
        return None
    owner = run("dpkg-query", "-S", match[0])
    return owner.stdout.split(":")[0] if owner.returncode == 0 else None


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="kestrune-package-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch)  # also when the build fails
        tree = os.path.join(cls.scratch, "kestrune")
        os.mkdir(tree)
        stash = run("git", "-C", SOURCE, "stash", "create")
        if stash.returncode != 0:
            raise AssertionError("git stash create failed: " + stash.stderr)
        snapshot = stash.stdout.strip() or "HEAD"
        archive = subprocess.Popen(["git", "-C", SOURCE, "archive", "--format=tar", snapshot],
                                   stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", tree], stdin=archive.stdout, check=True, timeout=60)
        archive.stdout.close()
        if archive.wait(timeout=60) != 0:
            raise AssertionError("git archive failed")
        missing = run("dpkg-checkbuilddeps", cwd=tree)
        if missing.returncode != 0:
            raise AssertionError("the build dependencies are not installed (scripts/setup): "
                                 + missing.stderr)
        # As many jobs as this test may use cores. Without debug information
        # (-g0 after dpkg's -g, and so no -dbgsym package): the package is
        # the same, and its build a third cheaper.
        env = dict(os.environ,
                   DEB_BUILD_OPTIONS=f"parallel={len(os.sched_getaffinity(0))} noddebs",
                   DEB_CFLAGS_APPEND="-g0", DEB_CXXFLAGS_APPEND="-g0")
        built = run("dpkg-buildpackage", "-us", "-uc", "-b", cwd=tree, env=env,
                    timeout=BUILD_TIMEOUT)
        if built.returncode != 0:
            raise AssertionError("dpkg-buildpackage failed:\n"
                                 + (built.stdout + built.stderr)[-6000:])
        debs = [name for name in os.listdir(cls.scratch)
                if re.fullmatch(r"kestrune_[^_]+_[^_]+\.deb", name)]
        if len(debs) != 1:
            raise AssertionError(f"not one kestrune_*.deb: {sorted(os.listdir(cls.scratch))}")
        cls.deb = os.path.join(cls.scratch, debs[0])
        cls.changes = cls.deb[:-len(".deb")] + ".changes"
        cls.root = os.path.join(cls.scratch, "unpacked")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=60)
        cls.control = os.path.join(cls.scratch, "control")
        subprocess.run(["dpkg-deb", "-e", cls.deb, cls.control], check=True, timeout=60)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def read(self, path):
        with open(os.path.join(self.root, path), encoding="utf-8") as f:
            return f.read()

    def test_the_package_holds_the_program_and_its_files_where_a_desktop_looks(self):
        listed = run("dpkg-deb", "-c", self.deb).stdout.splitlines()
        files = {line.split(None, 5)[5].removeprefix("./") for line in listed
                 if not line.startswith("d")}
        self.assertEqual(files, CONTENTS)
        # The program as it was built: it answers with the package's version
        # (debian/changelog stays in step with the program's).
        answer = run(os.path.join(self.root, "usr/bin/kestrune"), "--version")
        self.assertEqual((answer.returncode, answer.stderr), (0, ""))
        self.assertEqual(answer.stdout, "kestrune " + self.field("Version") + "\n")
        # Changed by the user, the autostart entry is kept on upgrades.
        with open(os.path.join(self.control, "conffiles")) as f:
            self.assertEqual(f.read().split(), ["/etc/xdg/autostart/kestrune.desktop"])

    def test_it_depends_on_its_libraries_and_the_fonts_its_faces_map_to(self):
        depends = {re.sub(r"\s*\(.*\)", "", d).strip() for d in self.field("Depends").split(",")}
        for library in LIBRARIES:
            self.assertIn(library, depends)
        # Each face's first font that this computer has comes from a package
        # the package pulls in; the last of each list (DejaVu Sans) too.
        for face in font_faces():
            with self.subTest(face=face[0][0]):
                first = next((p for p in (font_package(*c) for c in face) if p), None)
                self.assertIn(first, depends)
                self.assertIn(font_package(*face[-1]), depends)
        self.assertIn("upower", self.field("Recommends"))

    def test_the_login_starts_it_once_in_the_background_and_the_menu_in_front(self):
        for path, line in (("usr/share/applications/kestrune.desktop", PROFILE),
                           ("etc/xdg/autostart/kestrune.desktop", PROFILE + " --background")):
            with self.subTest(path):
                check = run("desktop-file-validate", os.path.join(self.root, path))
                self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
                entry = self.read(path)
                self.assertIn("\nExec=/usr/bin/kestrune " + line + "\n", entry)
                self.assertIn("\nTryExec=/usr/bin/kestrune\n", entry)
        unit = self.read("usr/lib/systemd/user/kestrune.service")
        self.assertIn("\nExecStart=/usr/bin/kestrune " + PROFILE + " --background\n", unit)
        # The unit is not enabled: no enabling link, no maintainer script
        # that would make one.
        scripts = [name for name in os.listdir(self.control)
                   if name in ("preinst", "postinst", "prerm", "postrm")]
        self.assertEqual(scripts, [])
        self.assertFalse(any(".wants" in p for p in CONTENTS))

    def test_the_manual_page_names_the_installed_files(self):
        with gzip.open(os.path.join(self.root, "usr/share/man/man1/kestrune.1.gz"), "rt") as f:
            page = f.read()
        for path in ("/etc/xdg/autostart/kestrune.desktop", "/usr/lib/systemd/user/kestrune.service"):
            self.assertRegex(page, r"(?m)^\.I " + re.escape(path) + "$")
        title = re.search(r"(?m)^\.TH .*$", page).group(0)
        self.assertIn('"Kestrune ' + self.field("Version") + '"', title)

    def test_lintian_finds_no_error_or_warning(self):
        # Its temporary files in the test's folder: lintian leaves some.
        lint = run("lintian", "--fail-on", "error,warning", self.changes, timeout=300,
                   env=dict(os.environ, TMPDIR=self.scratch))
        tags = [line for line in lint.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual((lint.returncode, tags), (0, []), lint.stdout + lint.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
