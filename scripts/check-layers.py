#!/usr/bin/env python3
"""Checks that every #include "..." in src/ points to its own folder or to a
folder below it, in the order of LAYERS (top first). Tests beside their
unit may also include what their unit includes."""
import pathlib
import re
import sys

LAYERS = ["cli", "pipeline", "formats", "palette", "texture", "report", "files", "platform", "base"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def includes(path):
    found = []
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        m = INCLUDE.match(line)
        if m:
            found.append((number, m.group(1)))
    return found


def unit_of(test):
    """The files of the unit a test sits beside: name_test.cpp tests name.h
    and name.cpp (name_posix_test.cpp also name_posix.cpp)."""
    stem = test.name[: -len("_test.cpp")]
    names = {stem + ".h", stem + ".cpp"}
    for suffix in ("_posix", "_win", "_sdl"):
        if stem.endswith(suffix):
            names |= {stem[: -len(suffix)] + ".h", stem[: -len(suffix)] + ".cpp"}
    return [test.with_name(n) for n in sorted(names) if test.with_name(n).exists()]


def check(src):
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(src)
        folder = rel.parts[0] if len(rel.parts) > 1 else ""
        if folder not in LAYERS:
            problems.append(f"{rel}: the folder '{folder or '.'}' is not one of the layers {', '.join(LAYERS)}")
            continue
        allowed_extra = set()
        if path.name.endswith("_test.cpp"):
            for unit in unit_of(path):
                allowed_extra |= {inc for _, inc in includes(unit)}
        for number, inc in includes(path):
            target = inc.split("/")[0] if "/" in inc else ""
            if target not in LAYERS:
                problems.append(f"{rel}:{number}: #include \"{inc}\" names no layer folder")
            elif LAYERS.index(target) < LAYERS.index(folder) and inc not in allowed_extra:
                problems.append(f"{rel}:{number}: #include \"{inc}\" points up from {folder}/ to {target}/")
    return problems


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    problems = check(src)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the layers", file=sys.stderr)
        return 1
    print("check-layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
