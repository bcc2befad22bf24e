#!/usr/bin/env python3
"""Checks that the source folders form one-way layers.

Every #include "..." is mapped to the folder that owns the header; the folders and those
includes form a graph, which must have no cycle: no folder may depend, directly or through
others, on a folder that depends on it. Operating-system and toolkit headers may only be
included under platform/ (test, benchmark and fuzz programs may use the operating system to
drive and observe processes, but no toolkit).

  check-layers.py [ROOT]            check the tree at ROOT (default: this script's repository)
  check-layers.py --graph [ROOT]    also print every folder edge
  check-layers.py --self-test       show on small made-up trees that the check passes and fails

Exit status 0 when the tree is sound, 1 when it is not (every fault is named), 2 on bad use.
"""

import os
import re
import sys
import tempfile
from collections import defaultdict, deque
from pathlib import Path, PurePosixPath

SOURCE_SUFFIXES = {".h", ".hpp", ".H", ".c", ".cc", ".cpp"}
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLED_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")

# Window-system and toolkit headers: platform/ only, everywhere.
TOOLKIT_HEADERS = re.compile(r"^(X11/|FL/|GL/|xcb/)")
# Operating-system headers (POSIX and Linux): platform/ only, except in the folders below.
OS_HEADERS = re.compile(
    r"^(sys/|linux/|netinet/|arpa/|net/|unistd\.h$|dlfcn\.h$|pthread\.h$|elf\.h$|link\.h$|"
    r"netdb\.h$|fcntl\.h$|semaphore\.h$|poll\.h$|ifaddrs\.h$|pwd\.h$|grp\.h$|sched\.h$|"
    r"spawn\.h$|termios\.h$|dirent\.h$|mqueue\.h$|syslog\.h$)"
)
PLATFORM = "platform"
# Programs around the product that may call the operating system directly.
OS_ALLOWED = {"tests", "bench", "fuzz"}


def source_files(root):
    """Relative paths of the source files under root, build trees and hidden folders left out."""
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(
            d for d in dirnames if not d.startswith(".") and not d.startswith("build")
        )
        for name in sorted(filenames):
            if Path(name).suffix in SOURCE_SUFFIXES:
                found.append(PurePosixPath(Path(dirpath, name).relative_to(root).as_posix()))
    return found


def folder_of(path):
    parent = str(path.parent)
    return parent if parent != "" else "."


def top_of(folder):
    return folder.split("/", 1)[0]


class Result:
    def __init__(self):
        self.edges = defaultdict(dict)  # folder -> {folder: (including file, included file)}
        self.faults = []
        self.notes = []


def scan(root):
    """Builds the folder graph of the tree at root and collects the header faults."""
    root = Path(root)
    files = source_files(root)
    by_path = set(files)
    by_name = defaultdict(list)
    for f in files:
        by_name[f.name].append(f)
    result = Result()
    for f in files:
        here = folder_of(f)
        try:
            lines = (root / f).read_text(encoding="utf-8", errors="replace").splitlines()
        except OSError as e:
            result.faults.append(f"{f}: cannot be read ({e})")
            continue
        for number, line in enumerate(lines, 1):
            m = QUOTED_INCLUDE.match(line)
            if m:
                target = resolve(f, m.group(1), by_path, by_name, result, number)
                if target is not None:
                    there = folder_of(target)
                    if there != here:
                        result.edges[here].setdefault(there, (f"{f}:{number}", str(target)))
                continue
            m = ANGLED_INCLUDE.match(line)
            if m and top_of(here) != PLATFORM:
                header = m.group(1)
                if TOOLKIT_HEADERS.match(header) or (
                    OS_HEADERS.match(header) and top_of(here) not in OS_ALLOWED
                ):
                    result.faults.append(
                        f"{f}:{number}: includes <{header}>; only platform/ may include "
                        "operating-system or toolkit headers"
                    )
    return result


def resolve(includer, name, by_path, by_name, result, number):
    """The file an include names: beside the includer first, else the one file so named."""
    beside = PurePosixPath(os.path.normpath(str(includer.parent / name)))
    if beside in by_path:
        return beside
    candidates = [p for p in by_name.get(PurePosixPath(name).name, []) if str(p).endswith(name)]
    folders = sorted({folder_of(p) for p in candidates})
    if len(folders) == 1:
        return candidates[0]
    if len(folders) > 1:
        result.faults.append(
            f"{includer}:{number}: \"{name}\" is ambiguous: it exists in {', '.join(folders)}"
        )
    else:
        result.notes.append(f"{includer}:{number}: \"{name}\" is not in the tree (generated?)")
    return None


def strongly_connected(edges):
    """Tarjan's components of the folder graph (iterative: the graph may be deep)."""
    nodes = sorted(set(edges) | {t for targets in edges.values() for t in targets})
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(edges.get(nxt, {})))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                components.append(sorted(component))
    return components


def shortest_cycle(edges, component):
    """One shortest cycle through the component's first folder, as a list of folders."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = deque([start])
    while queue:
        node = queue.popleft()
        for nxt in sorted(edges.get(node, {})):
            if nxt not in members:
                continue
            if nxt == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if nxt not in previous:
                previous[nxt] = node
                queue.append(nxt)
    return component + [start]


def check(root, show_graph=False, out=sys.stdout):
    """Checks the tree; prints what is wrong; returns True when nothing is."""
    result = scan(root)
    for component in strongly_connected(result.edges):
        if len(component) < 2:
            continue
        cycle = shortest_cycle(result.edges, component)
        lines = [f"folder cycle: {' -> '.join(cycle)}"]
        for a, b in zip(cycle, cycle[1:]):
            where, what = result.edges[a][b]
            lines.append(f"    {where} includes {what}")
        if len(component) > len(cycle) - 1:
            lines.append(f"    (these folders all depend on each other: {', '.join(component)})")
        result.faults.append("\n".join(lines))
    if show_graph:
        for a in sorted(result.edges):
            for b in sorted(result.edges[a]):
                print(f"{a} -> {b}", file=out)
    for note in result.notes:
        print(f"note: {note}", file=out)
    for fault in result.faults:
        print(f"FAIL: {fault}", file=out)
    folders = len(set(result.edges) | {t for ts in result.edges.values() for t in ts})
    edges = sum(len(ts) for ts in result.edges.values())
    if not result.faults:
        print(f"layers: {folders} folders, {edges} edges, no cycle, OS and toolkit headers only "
              "in platform/", file=out)
    return not result.faults


def self_test():
    """Runs the check on made-up trees: a sound one must pass, each broken one must fail
    and name what is wrong."""
    sound = {
        "platform/core/sys.h": "#include <unistd.h>\n",
        "base/err.h": '#include "sys.h"\n',
        "platform/net/sock.h": '#include "err.h"\n#include <sys/socket.h>\n',
        "client/image/px.h": '#include "err.h"\n',
        "client/display/disp.h": '#include "px.h"\n',
        "client/stream/pipe.cpp": '#include "disp.h"\n#include "px.h"\n#include "sock.h"\n',
        "tests/image/px_test.cpp": '#include "px.h"\n#include <unistd.h>\n',
    }
    cases = [
        ("a sound tree", {}, None),
        ("two folders that include each other",
         {"client/image/px.h": '#include "err.h"\n#include "disp.h"\n'},
         "folder cycle: client/display -> client/image -> client/display"),
        ("a cycle through four folders",
         {"platform/core/sys.h": '#include "disp.h"\n'},
         "folder cycle: base -> platform/core -> client/display -> client/image -> base"),
        ("an X11 header outside platform/",
         {"client/display/disp.h": '#include "px.h"\n#include <X11/Xlib.h>\n'},
         "client/display/disp.h:2: includes <X11/Xlib.h>"),
        ("a toolkit header in a test",
         {"tests/image/px_test.cpp": '#include <FL/Fl.H>\n'},
         "tests/image/px_test.cpp:1: includes <FL/Fl.H>"),
        ("an operating-system header outside platform/",
         {"client/stream/pipe.cpp": '#include "px.h"\n#include <dlfcn.h>\n'},
         "client/stream/pipe.cpp:2: includes <dlfcn.h>"),
        ("a header that two folders provide",
         {"client/stream/px.h": "\n"}, "\"px.h\" is ambiguous"),
    ]
    failures = 0
    for title, changes, expected in cases:
        with tempfile.TemporaryDirectory(prefix="qm-layers-") as tmp:
            for name, text in {**sound, **changes}.items():
                path = Path(tmp, name)
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            report = _Capture()
            passed = check(tmp, out=report)
        if expected is None:
            ok = passed
        else:
            ok = not passed and expected in report.text
        failures += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {title}: {'passes' if passed else 'fails'}")
        if not ok or expected is not None:
            print("     " + report.text.strip().replace("\n", "\n     "))
    print(f"self-test: {len(cases) - failures} of {len(cases)} cases behave as expected")
    return failures == 0


class _Capture:
    def __init__(self):
        self.text = ""

    def write(self, text):
        self.text += text


def main(argv):
    args = argv[1:]
    if args == ["--self-test"]:
        return 0 if self_test() else 1
    show_graph = "--graph" in args
    args = [a for a in args if a != "--graph"]
    if len(args) > 1 or any(a.startswith("-") for a in args):
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(args[0]) if args else Path(__file__).resolve().parent.parent
    if not root.is_dir():
        print(f"check-layers: {root} is not a directory", file=sys.stderr)
        return 2
    return 0 if check(root, show_graph) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
