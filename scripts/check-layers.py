#!/usr/bin/env python3
"""Checks that the sources' dependencies run one way, down the layers, and that the operating system stays
in src/platform/.

Each folder may include its own files and those of the folders on the levels after it, never those before
nor those beside it on its own level: the entry, then the modes and the GUI module's parts, then the core
services, then the two platforms' backends (which share nothing), then the platform interfaces, then the
image layer. Outside src/platform/ no file tests which platform it is built for, nor includes a Win32 or
X11 system header. A header and its source are one component; no two components depend on each other,
however long the way round.

    scripts/check-layers.py [SRC]     # exits 1 and names every fault
"""
import pathlib
import re
import sys

LEVELS = [
    ["app"],  # the executable's entry and dispatch
    ["gui"],  # the GUI module's entry
    ["modes"],  # command line and start-up benchmark
    ["settings"],
    ["shell"],
    ["capture"],
    ["longshot"],
    ["core"],  # services shared by every mode: config, log, identity, launch, hotkey codec, ...
    ["platform/x11", "platform/win32"],
    ["platform"],  # the interfaces the backends above serve
    ["image"],  # pixels and the PNG writer
]
LEVEL_OF = {folder: level for level, folders in enumerate(LEVELS) for folder in folders}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.M)
# A conditional continued over several lines (a backslash before the line's end) is read whole.
CONDITIONAL = re.compile(r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b((?:\\\n|[^\n])*)", re.M)
PLATFORM_MACRO = re.compile(r"\b(_WIN32|_WIN64|WIN32|Q_OS_WIN\w*|__MINGW32__|__MINGW64__|__linux__|__unix__)\b")
# The Win32 system headers the backends use, and their usual companions; compared without letter case.
WIN32_HEADERS = {
    "windows.h", "windowsx.h", "winbase.h", "winuser.h", "wingdi.h", "winreg.h", "winerror.h", "winver.h",
    "winnls.h", "shellapi.h", "shlobj.h", "shlwapi.h", "shobjidl.h", "knownfolders.h", "objbase.h", "ole2.h",
    "oleidl.h", "psapi.h", "tlhelp32.h", "processthreadsapi.h", "synchapi.h", "handleapi.h", "commctrl.h",
    "commdlg.h", "dwmapi.h", "wtsapi32.h", "userenv.h",
}
X11_HEADER = re.compile(r"^(xcb|X11)/")


def folder_of(rel):
    parent = rel.parent.as_posix()
    return parent if parent in LEVEL_OF else None


def component_of(rel):
    """A header and its source are one component: the path without its suffix."""
    return rel.with_suffix("").as_posix()


def line_of(text, position):
    return text.count("\n", 0, position) + 1


def os_faults(rel, text):
    """Platform conditionals and system headers in a file outside src/platform/."""
    faults = []
    for match in CONDITIONAL.finditer(text):
        macro = PLATFORM_MACRO.search(match.group(1))
        if macro:
            faults.append(f"{rel}:{line_of(text, match.start(1))}: a platform conditional ({macro.group(1)}) "
                          "outside src/platform/")
    for match in SYSTEM_INCLUDE.finditer(text):
        header = match.group(1).strip()
        if header.lower() in WIN32_HEADERS:
            faults.append(f"{rel}:{line_of(text, match.start())}: includes <{header}>, a Win32 header, outside src/platform/")
        elif X11_HEADER.match(header):
            faults.append(f"{rel}:{line_of(text, match.start())}: includes <{header}>, an X11 header, outside src/platform/")
    return faults


def cycles(graph):
    """One cycle through each set of components that depend on each other (Tarjan's strongly connected
    components), each as the list of its components, starting and ending with the same one."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def connect(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                connect(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            members = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                members.add(member)
                if member == node:
                    break
            if len(members) > 1:
                found.append(way_round(graph, min(members), members))

    for node in sorted(graph):
        if node not in index:
            connect(node)
    return sorted(found)


def way_round(graph, start, members):
    """The shortest way from `start` back to itself within `members`."""
    came_from = {start: None}
    queue = [start]
    for node in queue:
        for nxt in sorted(graph[node] & members):
            if nxt == start:
                path = [node]
                while came_from[path[-1]] is not None:
                    path.append(came_from[path[-1]])
                return [*reversed(path), start]
            if nxt not in came_from:
                came_from[nxt] = node
                queue.append(nxt)
    raise AssertionError(f"no way round from {start}")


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
        if not here.startswith("platform"):
            errors += os_faults(rel, text)
        component = component_of(rel)
        graph.setdefault(component, set())
        for name in INCLUDE.findall(text):
            target = next((t for t in (pathlib.Path(name), rel.parent / name) if t in files), None)
            if target is None:
                errors.append(f"{rel}: includes {name}, which is not in src/")
                continue
            if component_of(target) != component:
                graph[component].add(component_of(target))
            there = folder_of(target)
            if there is None or there == here:
                continue
            if LEVEL_OF[there] < LEVEL_OF[here]:
                errors.append(f"{rel}: includes {name}, a layer above ({there} is above {here})")
            elif LEVEL_OF[there] == LEVEL_OF[here]:
                errors.append(f"{rel}: includes {name}: {here} and {there} are two platforms' backends, which share nothing")

    for cycle in cycles(graph):
        errors.append("dependency cycle: " + " -> ".join(cycle))

    for error in errors:
        print(error)
    print(f"check-layers: {len(files)} files, {len(errors)} wrong")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
