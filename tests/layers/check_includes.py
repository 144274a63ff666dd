#!/usr/bin/env python3
"""Checks that dependencies point down: no file includes a header of a higher layer.

    check_includes.py <src-dir> [--expect <file>]

Every quoted #include names a header by its path below src/. Each file belongs
to the first layer below whose pattern matches its path, and may include only
the headers the layer's row allows. The build enforces the same rule through
per-library include roots (cmake/Layers.cmake); this check also covers headers
that no build happens to compile, and says which rule a line breaks.

With --expect, the violations found must be exactly the lines of <file> (used
to show that the check catches what it should).
"""
import fnmatch
import pathlib
import re
import sys

# Generated into the build tree, visible to every layer that links the shell.
GENERATED = ["vemlo/*"]
SHELL_PUBLIC = ["shell/*.hpp"]  # the shell's root: what the program may see

# (layer, files it holds, headers its files may include), from the top down;
# the first row whose files match decides. A pattern starting with "!" forbids
# what the others allow.
LAYERS = [
    ("entry point", ["main.cpp"], ["program/**", *SHELL_PUBLIC, *GENERATED]),
    ("program", ["program/**"], ["program/**", "process/**", "url/**", "text/**", *SHELL_PUBLIC, *GENERATED]),
    ("shell's public headers", SHELL_PUBLIC, [*SHELL_PUBLIC, "url/**", "text/**", *GENERATED]),
    # The runtime knows every part of the shell; the parts get what they need
    # of it through narrow interfaces (window/windows.hpp, the channel's host).
    ("shell's runtime", ["shell/runtime/**"], ["shell/**", "url/**", "text/**", *GENERATED]),
    ("shell", ["shell/**"], ["shell/**", "!shell/runtime/**", "url/**", "text/**", *GENERATED]),
    ("process", ["process/**"], ["process/**"]),
    ("url", ["url/**"], ["url/**", "text/**"]),
    ("text", ["text/**"], ["text/**"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def allowed(path, patterns):
    return matches(path, [p for p in patterns if not p.startswith("!")]) and \
        not matches(path, [p[1:] for p in patterns if p.startswith("!")])


def matches(path, patterns):
    for pattern in patterns:
        if pattern.endswith("/**"):
            if path.startswith(pattern[:-2]):
                return True
        elif fnmatch.fnmatchcase(path, pattern) and path.count("/") == pattern.count("/"):
            return True
    return False


def violations(src):
    found = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".cpp", ".hpp", ".c", ".h", ".in") or not file.is_file():
            continue
        rel = file.relative_to(src).as_posix()
        layer = next((row for row in LAYERS if matches(rel, row[1])), None)
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            where = f"src/{rel}:{number}"
            if layer is None:
                found.append(f"{where}: file belongs to no layer; add its folder to the table")
                break
            if not matches(header, GENERATED) and not (src / header).is_file():
                found.append(f"{where}: \"{header}\" is not a path below src/")
            elif not allowed(header, layer[2]):
                found.append(f"{where}: layer \"{layer[0]}\" may not include \"{header}\"")
    return found


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--expect"):
        sys.exit(__doc__)
    found = violations(pathlib.Path(argv[1]))
    if len(argv) == 4:
        expected = [line for line in pathlib.Path(argv[3]).read_text(encoding="utf-8").splitlines() if line]
        if found == expected:
            print(f"{len(found)} violations, as expected")
            return 0
        print("expected:", *expected, "found:", *found, sep="\n  ")
        return 1
    for line in found:
        print(line)
    print(f"{len(found)} includes break the layer rule" if found else "every include points down")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
