#!/usr/bin/env python3
"""Checks that Tarsoma's folders use one another only as the layer table of ARCHITECTURE.md allows.

Every quoted include of every file under host/ is resolved as the compiler resolves it (beside the
including file, then from host/, the only include folder the host's libraries export). It fails,
naming the file and line, on an include it cannot resolve and on one into a folder that the
including folder's row does not name; and on a source that host/CMakeLists.txt compiles into
another library than the table gives its folder, or a folder that the table does not list.

Usage: check-layers.py [--root REPOSITORY] [--architecture ARCHITECTURE.md]
"""

import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FOLDER = re.compile(r"`(host/[^`/]+/)`")
LIBRARY = re.compile(r"`(tarsoma_\w+)`")
ADD_LIBRARY = re.compile(r"add_library\s*\(\s*(\w+)\s+STATIC([^)]*)\)", re.S)
SOURCE_SUFFIXES = {".h", ".cpp"}


def read_table(architecture):
    """The rows of the layer table: folder -> (library, folders it may include)."""
    rows = {}

    for line in architecture.read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")] if line.lstrip().startswith("|") else []

        if len(cells) != 3:
            continue

        folder = FOLDER.fullmatch(cells[0])
        library = LIBRARY.fullmatch(cells[1])

        if folder and library:
            rows[folder.group(1)] = (library.group(1), set(FOLDER.findall(cells[2])))

    return rows


def folder_of(path, root):
    """The "host/<folder>/" a file lies in, or None for a file outside such a folder."""
    parts = path.relative_to(root).parts
    return f"{parts[0]}/{parts[1]}/" if len(parts) > 2 and parts[0] == "host" else None


def resolve(name, including, host):
    for base in (including.parent, host):
        candidate = (base / name).resolve()

        if candidate.is_file():
            return candidate

    return None


def check_includes(root, rows):
    host = root / "host"
    problems = []
    count = 0

    for path in sorted(p for p in host.rglob("*") if p.suffix in SOURCE_SUFFIXES):
        source = path.relative_to(root)
        folder = folder_of(path, root)

        if folder not in rows:
            problems.append(f"{source}:1: the folder {folder or 'host/'} is not in the layer table")
            continue

        allowed = rows[folder][1] | {folder}

        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), start=1):
            match = INCLUDE.match(line)

            if not match:
                continue

            count += 1
            name = match.group(1)
            target = resolve(name, path, host)

            if target is None:
                problems.append(f'{source}:{number}: "{name}" is found neither beside the file nor under host/')
                continue

            try:
                target_folder = folder_of(target, root)
            except ValueError:
                target_folder = None

            if target_folder not in allowed:
                problems.append(f'{source}:{number}: "{name}" lies in {target_folder or "no host folder"}, '
                                f"which {folder} may not include")

    return problems, count


def check_libraries(root, rows):
    cmake = root / "host" / "CMakeLists.txt"
    text = cmake.read_text(encoding="utf-8")
    problems = []

    for match in ADD_LIBRARY.finditer(text):
        library = match.group(1)
        line = text.count("\n", 0, match.start()) + 1

        for source in match.group(2).split():
            folder = f"host/{source.split('/')[0]}/"
            expected = rows.get(folder, (None,))[0]

            if expected != library:
                problems.append(f"host/CMakeLists.txt:{line}: {source} is compiled into {library}, "
                                f"but the layer table puts {folder} in {expected or 'no library'}")

    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = Path(__file__).resolve().parent.parent
    parser.add_argument("--root", type=Path, default=here, help="the repository whose host/ is checked")
    parser.add_argument("--architecture", type=Path, help="the file with the layer table (default: ROOT/ARCHITECTURE.md)")
    arguments = parser.parse_args()

    root = arguments.root.resolve()
    architecture = arguments.architecture or root / "ARCHITECTURE.md"
    rows = read_table(architecture)

    if not rows:
        print(f"{architecture}: no layer table found (rows of folder, library and the folders it may include)")
        return 1

    problems, count = check_includes(root, rows)
    problems += check_libraries(root, rows)

    for problem in problems:
        print(problem)

    if problems:
        print(f"{len(problems)} violations of the layer table in {architecture.name}")
        return 1

    print(f"{count} quoted includes under host/ in {len(rows)} folders, every one as the layer table allows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
