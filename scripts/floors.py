#!/usr/bin/env python3
"""Checks that includes between the folders of src/ point down the floors.

A file of one folder may include headers of its own folder and of any lower floor, never of a higher
one. Fails (exit 1) naming file:line and the edge for every include that climbs; files directly in
src/ and the tests and benches may include anything. Usage: floors.py [src folder]
"""

import re
import sys
from pathlib import Path

# The floors, lowest first.
FLOORS = "base config state loop outgoing transport protocol link gui".split()

# Folders that stand for a span of floors; none now.
ALIASES = {}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def span(folder):
    """The lowest and highest floor a folder stands for; None for a folder not on the list."""
    if folder in ALIASES:
        low, high = ALIASES[folder]
        return FLOORS.index(low), FLOORS.index(high)
    if folder in FLOORS:
        return FLOORS.index(folder), FLOORS.index(folder)
    return None


def main():
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src")
    errors = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or len(path.relative_to(src).parts) < 2:
            continue
        folder = path.relative_to(src).parts[0]
        own = span(folder)
        if own is None:
            errors.append(f"{path.relative_to(src.parent)}: folder {folder} is on no floor: add it to FLOORS")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or not (src / match.group(1)).is_dir():
                continue
            target = match.group(1)
            other = span(target)
            if other is None or other[0] <= own[1]:
                continue
            errors.append(f"{path.relative_to(src.parent)}:{number}: {folder} -> {target} includes a higher floor")
    for error in errors:
        print(error)
    verdict = f"{len(errors)} faults" if errors else "ok"
    print("floors: " + " < ".join(FLOORS) + ": " + verdict)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
