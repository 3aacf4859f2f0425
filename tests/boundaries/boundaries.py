#!/usr/bin/python3
"""Checks the module boundaries the include paths are meant to keep.

  boundaries.py SOURCE_DIR BUILD_DIR

- No compile line of the program (app/) has platform/src on its include
  path: the program sees platform/include only.
- Every header the program includes in quotes is its own (under app/).
- Headers private to one platform module are included only by that module
  (and by the host and the tests, which reach into modules on purpose).
- The window classes a platform module registers under a name of its own
  (`kTaskbarClass = L"HHTaskBar"` in a module header) are named in host/
  only through that constant, never spelled again.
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

CLASS_CONSTANT = re.compile(r'constexpr\s+wchar_t\s+k\w*Class\[\]\s*=\s*L"([^"]+)"')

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

    class_names = set()
    for path in sorted((source / "platform" / "src").rglob("*.h")):
        class_names.update(CLASS_CONSTANT.findall(path.read_text(encoding="utf-8")))
    for path in sorted((source / "host").rglob("*")):
        if path.suffix not in (".h", ".cc"):
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for name in sorted(class_names):
            if f'"{name}"' in text:
                breaches.append(f"{path}: spells the window class \"{name}\"; use its module's constant")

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
