#!/usr/bin/python3
"""Checks the module boundaries the include paths are meant to keep.

  boundaries.py SOURCE_DIR BUILD_DIR

- No compile line of the program (app/) has platform/src on its include
  path: the program sees platform/include only.
- Every header the program includes in quotes is its own (under app/).
- Headers private to one platform module are included only by that module
  (and by the host and the tests, which reach into modules on purpose).
- Every test of this build has a TIMEOUT, so a hang fails the test.
Prints each breach and exits 1 when there is any.
"""
import json
import pathlib
import re
import sys

# Headers that are one module's internals; the siblings have a smaller
# header of their own (user/control.h for the window system).
PRIVATE = {
    "user/window_system.h": "user",
    "user/api.h": "user",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace"))


def main():
    source, build = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    breaches = []

    commands = json.loads((build / "compile_commands.json").read_text())
    platform_src = str(source / "platform" / "src")
    for entry in commands:
        if not entry["file"].startswith(str(source / "app") + "/"):
            continue
        line = entry.get("command") or " ".join(entry.get("arguments", []))
        if re.search(r"-I\s*" + re.escape(platform_src) + r"(\s|/|$)", line):
            breaches.append(f"{entry['file']}: compiled with {platform_src} on its include path")

    app = source / "app"
    for path in sorted(app.rglob("*")):
        if path.suffix not in (".h", ".cc"):
            continue
        for kind, name in includes(path):
            if kind == '"' and not ((app / name).exists() or (path.parent / name).exists() or
                                    (app / "resources" / name).exists()):
                breaches.append(f"{path}: includes \"{name}\", which is not the program's")
            if kind == "<" and (source / "platform" / "src" / name).exists():
                breaches.append(f"{path}: includes <{name}>, a platform internal")

    for path in sorted((source / "platform" / "src").rglob("*")):
        if path.suffix not in (".h", ".cc"):
            continue
        module = path.relative_to(source / "platform" / "src").parts[0]
        for _, name in includes(path):
            owner = PRIVATE.get(name)
            if owner and owner != module:
                breaches.append(f"{path}: includes {name}, private to the {owner} module")

    for testfile in sorted(build.rglob("CTestTestfile.cmake")):
        text = testfile.read_text()
        timed = set(re.findall(r"set_tests_properties\(\[=\[(.+?)\]=\] PROPERTIES [^\n]*\bTIMEOUT ",
                               text))
        for name in re.findall(r"add_test\(\[=\[(.+?)\]=\]", text):
            if name not in timed:
                breaches.append(f"{testfile}: test {name} has no TIMEOUT")

    for b in breaches:
        print(b)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
