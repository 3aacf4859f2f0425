#!/usr/bin/env python3
"""Writes the manual page from its template and the program's own answers:
the OPTIONS section from `kestrune --help`, the version from
`kestrune --version`, so the option table stays the one list of options.

    make_man.py KESTRUNE TEMPLATE OUT PROFILE AUTOSTART_DIR UNIT_DIR
"""
import os
import re
import subprocess
import sys


def roff_text(text):
    """Plain text as roff: backslashes escaped, never a control line."""
    return "\\&" + text.replace("\\", "\\e")


def roff_option(left):
    """'-h, --help' or '--screen qvga|vga' as bold names and an italic value."""
    parts = []
    for word in left.split(", "):
        name, _, value = word.partition(" ")
        part = "\\fB" + name.replace("-", "\\-") + "\\fR"
        if value:
            part += " \\fI" + value.replace("-", "\\-") + "\\fR"
        parts.append(part)
    return ", ".join(parts)


def options_section(help_text):
    """One .TP paragraph an option, from the help's option lines."""
    entries = []
    for line in help_text.splitlines():
        start = re.match(r"^  (-\S.*?)(?:\s{2,}(.*))?$", line)
        if start:
            entries.append([start.group(1), [start.group(2) or ""]])
        elif entries and line.startswith("   ") and line.strip():
            entries[-1][1].append(line.strip())
    if not entries:
        sys.exit("make_man.py: --help lists no options")
    out = []
    for left, description in entries:
        out += [".TP", roff_option(left), roff_text(" ".join(d for d in description if d))]
    return "\n".join(out)


def main():
    binary, template, out, profile, autostart, unit_dir = sys.argv[1:7]
    help_text = subprocess.run([binary, "--help"], check=True, capture_output=True, text=True).stdout
    version = subprocess.run([binary, "--version"], check=True, capture_output=True,
                             text=True).stdout.split()[-1]
    with open(template, encoding="utf-8") as f:
        page = f.read()
    for key, value in {"@OPTIONS@": options_section(help_text), "@VERSION@": version,
                       "@PROFILE@": profile.replace("-", "\\-"), "@AUTOSTART@": autostart,
                       "@UNITDIR@": unit_dir}.items():
        page = page.replace(key, value)
    with open(out + ".tmp", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
