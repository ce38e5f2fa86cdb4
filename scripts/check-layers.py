#!/usr/bin/env python3
"""Checks that the sources' includes run one way, down the layers, and that no header includes itself
back through others. Also that platform conditionals stay in src/platform/.

Each folder may include its own files and those of the folders listed after it, never those before:
the entry, then the modes and the GUI module's parts, then the core services, then the platform
interfaces and their implementations, then the image layer.

    scripts/check-layers.py [SRC]     # exits 1 and names every wrong include
"""
import pathlib
import re
import sys

LAYERS = [
    "app",  # the executable's entry and dispatch
    "gui",  # the GUI module's entry
    "modes",  # command line and start-up benchmark
    "settings",
    "shell",
    "capture",
    "longshot",
    "core",  # services shared by every mode: config, log, identity, launch, hotkey codec, ...
    "platform/x11",
    "platform/win32",
    "platform",  # the interfaces the implementations above serve
    "image",  # pixels and the PNG writer
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
PLATFORM_CONDITIONAL = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__)\b", re.M)


def folder_of(rel):
    parent = rel.parent.as_posix()
    for layer in LAYERS:
        if parent == layer:
            return layer
    return None


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    files = {p.relative_to(src): p for p in src.rglob("*") if p.suffix in (".h", ".cpp")}
    errors = []
    graph = {}
    for rel, path in sorted(files.items()):
        text = path.read_text(encoding="utf-8")
        here = folder_of(rel)
        if here is None:
            errors.append(f"{rel}: its folder has no place among the layers")
            continue
        if not here.startswith("platform") and PLATFORM_CONDITIONAL.search(text):
            errors.append(f"{rel}: a platform conditional outside src/platform/")
        graph[rel] = []
        for name in INCLUDE.findall(text):
            target = next((t for t in (pathlib.Path(name), rel.parent / name) if t in files), None)
            if target is None:
                errors.append(f"{rel}: includes {name}, which is not in src/")
                continue
            graph[rel].append(target)
            there = folder_of(target)
            if there is not None and LAYERS.index(there) < LAYERS.index(here):
                errors.append(f"{rel}: includes {name}, a layer above ({there} is above {here})")

    # Include cycles between files, found by a depth-first walk.
    state = {}

    def walk(node, stack):
        state[node] = "open"
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                cycle = stack[stack.index(nxt):] + [nxt]
                errors.append("include cycle: " + " -> ".join(str(c) for c in cycle))
            elif nxt not in state:
                walk(nxt, stack)
        stack.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            walk(node, [])

    for error in errors:
        print(error)
    print(f"check-layers: {len(files)} files, {len(errors)} wrong")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
