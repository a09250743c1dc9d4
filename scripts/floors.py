#!/usr/bin/env python3
"""Checks that includes and calls between the folders of src/ point down the floors.

A file of one folder may include headers of its own folder and of any lower floor, never of a higher
one. Fails (exit 1) naming file:line and the edge for every include that climbs; files directly in
src/ and the tests and benches may include anything.

Given built objects too (object files, or folders searched for them; a list may be separated by ';'),
it reads them with nm: every symbol an object of a floor uses that an object of the project defines
strongly must be defined on the object's own floor or below. An object's floor is the folder of src/
its source lies in; weak, inline and template symbols belong to no floor. Fails naming the object,
the symbol and the edge for every call that climbs.

Usage: floors.py [src folder] [objects or folders of objects ...]
"""

import re
import subprocess
import sys
from pathlib import Path

# The floors, lowest first.
FLOORS = "base config state loop outgoing transport protocol link gui".split()

# Folders that stand for a span of floors; none now.
ALIASES = {}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')

# nm's kinds of a symbol an object defines for the others to use, not weak and not merged: code,
# initialised, zeroed, read-only, small and common data.
STRONG = set("TDBRGSC")


def span(folder):
    """The lowest and highest floor a folder stands for; None for a folder not on the list."""
    if folder in ALIASES:
        low, high = ALIASES[folder]
        return FLOORS.index(low), FLOORS.index(high)
    if folder in FLOORS:
        return FLOORS.index(folder), FLOORS.index(folder)
    return None


def check_includes(src):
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
    return errors


def object_folder(path):
    """The src/ folder of an object's source ("link" for .../src/link/tasks.cpp.o), or None."""
    parts = path.parts
    for i in range(len(parts) - 2, 0, -1):
        if parts[i - 1] == "src" and (parts[i] in FLOORS or parts[i] in ALIASES):
            return parts[i]
    return None


def find_objects(arguments):
    """The objects named or found under the folders named, with their folders; errors for what is missing."""
    objects, errors = {}, []
    for argument in arguments:
        for name in filter(None, argument.split(";")):
            path = Path(name)
            if path.is_dir():
                found = [p for p in sorted(path.rglob("*.o")) if object_folder(p.relative_to(path))]
                if not found:
                    errors.append(f"{path}: holds no object built from a floor's folder")
                for p in found:
                    objects[p] = object_folder(p.relative_to(path))
            elif path.is_file():
                folder = object_folder(path)
                if folder:
                    objects[path] = folder
            else:
                errors.append(f"{path}: no such object")
    return objects, errors


def read_symbols(objects):
    """Per object, the symbols it defines strongly and the symbols it uses from elsewhere."""
    defined, used = {}, {}
    paths = list(objects)
    for start in range(0, len(paths), 200):
        batch = paths[start : start + 200]
        for path in batch:
            defined[path], used[path] = set(), set()
        out = subprocess.run(
            ["nm", "-A", "-P", *map(str, batch)], check=True, capture_output=True, text=True
        ).stdout
        for line in out.splitlines():
            name, _, rest = line.partition(": ")
            fields = rest.split()
            if len(fields) < 2:
                continue
            path = Path(name)
            if fields[1] == "U":
                used[path].add(fields[0])
            elif fields[1] in STRONG:
                defined[path].add(fields[0])
    return defined, used


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
    lines = out.stdout.splitlines() if out.returncode == 0 else []
    return dict(zip(names, lines)) if len(lines) == len(names) else {n: n for n in names}


def check_calls(objects):
    defined, used = read_symbols(objects)
    home = {}
    for path, symbols in defined.items():
        low = span(objects[path])[0]
        for symbol in symbols:
            home[symbol] = min(home.get(symbol, (low, path)), (low, path))
    climbs = []
    for path in sorted(used):
        own = span(objects[path])
        for symbol in sorted(used[path]):
            if symbol in home and home[symbol][0] > own[1]:
                climbs.append((path, symbol, home[symbol][1]))
    names = demangle([symbol for _, symbol, _ in climbs])
    return [
        f"{path.name} ({objects[path]}) uses {names[symbol]}, defined in {there.name}: "
        f"{objects[path]} -> {objects[there]} calls a higher floor"
        for path, symbol, there in climbs
    ]


def main():
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src")
    errors = check_includes(src)
    checked = "includes"
    if len(sys.argv) > 2:
        objects, missing = find_objects(sys.argv[2:])
        errors += missing + check_calls(objects)
        checked = f"includes and the calls of {len(objects)} objects"
    for error in errors:
        print(error)
    verdict = f"{len(errors)} faults" if errors else "ok"
    print("floors: " + " < ".join(FLOORS) + f" ({checked}): " + verdict)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
