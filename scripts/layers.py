#!/usr/bin/env python3
"""The program's layers and the include graph its sources make.

    scripts/layers.py                 prints the graph (docs/LAYERS.md is its output)
    scripts/layers.py --check DOC     exits 1 if a source includes a header of a
                                      layer above its own or of another part of
                                      its own layer, if a source belongs to no
                                      layer, or if DOC is not the graph of today

Every source of the two programs (not the tests or fuzz targets) belongs to
one part of one layer.  A source may include headers of its own part and of
the layers below; nothing else.
"""

import fnmatch
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Bottom first: each layer is a list of parts, each part a name and the
# patterns of its files.  The first pattern that matches decides.  A folder
# is a part, with one exception: each backend's include/ folder holds the
# half of the platform seam that its build chooses (core/platform.h includes
# "backend.h", and each build puts its own backend's include/ on the path),
# so it belongs to the core and may include nothing above it.
LAYERS = [
    ("core: run state, the platform seam, printing", [
        ("core", ["core/*", "platform/*/include/*"]),
    ]),
    ("subsystems: the fortune picker and the prompt installer", [
        ("picker", ["picker/*"]),
        ("prompt", ["prompt/*"]),
    ]),
    ("driver: command line, run sequence, /p ending", [
        ("driver", ["driver/*"]),
    ]),
    ("platform: each backend and its program's start", [
        ("host", ["platform/host/*"]),
        ("real mode", ["platform/real/*"]),
    ]),
]

SOURCE_DIRS = ["core", "picker", "prompt", "driver", "platform"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def part_of(path):
    for level, (_, parts) in enumerate(LAYERS):
        for name, patterns in parts:
            if any(fnmatch.fnmatch(path, p) for p in patterns):
                return level, name
    return None


def sources():
    found = []
    for folder in SOURCE_DIRS:
        for f in sorted((ROOT / folder).rglob("*")):
            if f.suffix in (".h", ".cpp"):
                found.append(f.relative_to(ROOT).as_posix())
    return found


def resolve(name):
    """The files an include names; "backend.h" is each backend's own."""
    if name == "backend.h":
        return sorted(p.relative_to(ROOT).as_posix()
                      for p in ROOT.glob("platform/*/include/backend.h"))
    return [name]


def graph():
    edges, problems = {}, []
    for src in sources():
        where = part_of(src)
        if where is None:
            problems.append(f"{src} belongs to no layer")
            continue
        text = (ROOT / src).read_text()
        for name in INCLUDE.findall(text):
            for target in resolve(name):
                there = part_of(target)
                if there is None:
                    problems.append(f"{src} includes {target}, which belongs to no layer")
                    continue
                edges.setdefault(src, set()).add(target)
                if there[0] > where[0]:
                    problems.append(f"{src} ({where[1]}) includes {target} ({there[1]}), a layer above")
                elif there[0] == where[0] and there[1] != where[1]:
                    problems.append(f"{src} ({where[1]}) includes {target} ({there[1]}), beside it")
    return edges, problems


def render(edges):
    lines = ["# Layers",
             "",
             "Made by `scripts/layers.py` from the `#include` lines of the program's sources;",
             "the test `include_layers` fails when a source includes a header of a layer above",
             "its own, or of another part of its own layer, and when this page is out of date.",
             "Each folder is one part.  The exception is each backend's `include/` folder: it",
             "is the half of the platform seam that its build chooses (`core/platform.h`",
             "includes `backend.h`, found on the path that the build sets), so it counts as",
             "core and includes nothing above it.",
             "",
             "## The layers, bottom first",
             ""]
    for level, (title, parts) in enumerate(LAYERS, 1):
        names = " | ".join(name for name, _ in parts)
        lines.append(f"{level}. **{title}**: {names}")
    lines += ["", "## What each part includes", ""]
    part_edges = {}
    for src, targets in edges.items():
        here = part_of(src)[1]
        for t in targets:
            there = part_of(t)[1]
            if there != here:
                part_edges.setdefault(here, set()).add(there)
    for _, parts in reversed(LAYERS):
        for name, _ in parts:
            below = ", ".join(sorted(part_edges.get(name, []))) or "nothing outside itself"
            lines.append(f"- {name} → {below}")
    lines += ["", "## Every include", ""]
    for src in sorted(edges):
        lines.append(f"- `{src}` → " + ", ".join(f"`{t}`" for t in sorted(edges[src])))
    return "\n".join(lines) + "\n"


def main():
    edges, problems = graph()
    text = render(edges)
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        doc = pathlib.Path(sys.argv[2])
        if not doc.exists() or doc.read_text() != text:
            problems.append(f"{doc} is not the graph of today: run scripts/layers.py > {doc}")
        for p in problems:
            print("FAIL:", p)
        if not problems:
            print(f"ok: {len(edges)} sources, no include against the layers")
        return 1 if problems else 0
    if len(sys.argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    for p in problems:
        print("FAIL:", p, file=sys.stderr)
    sys.stdout.write(text)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
