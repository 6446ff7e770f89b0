#!/usr/bin/env python3
"""The layers point one way.

- Each top folder includes only the folders below it; engine/'s and desktop/'s rooms include only their own and the
  rooms below them.
- No two modules (a header and its sources) include each other, directly or round a longer circle.
- The Qt-free folders include no Qt header and are compiled without Qt.

    check_layers.py SOURCE_DIR BUILD_DIR
"""
import json
import re
import sys
from pathlib import Path

root, build = Path(sys.argv[1]), Path(sys.argv[2])

# Lowest first; a folder may include itself and what its list names.
FOLDERS = {
    "engine": [],
    "notify": ["engine"],
    "pipeline": ["engine", "notify"],
    "cli": ["engine", "notify", "pipeline"],
    "view": ["engine", "notify", "pipeline"],
    "desktop": ["engine", "notify", "pipeline", "view"],
}
ROOMS = {
    "engine": ["base", "platform", "log", "drive", "smartctl", "config", "state", "judgement", "life"],
    "desktop": ["kit", "tray", "jobs", "dialogs", "dashboard", "pages", "shell"],
}
QT_FREE = ["engine", "notify", "pipeline", "cli", "view"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:engine|notify|pipeline|cli|view|desktop)/[^"]+)"', re.M)

failures = []
sources = [p for folder in FOLDERS for p in sorted((root / folder).rglob("*")) if p.suffix in (".h", ".cpp")]


def module_of(path: Path) -> str:
    """engine/platform/process_win.cpp and process.h are one module: engine/platform/process."""
    relative = path.relative_to(root).with_suffix("")
    stem = re.sub(r"_(posix|win)$", "", relative.name)
    if (root / relative.parent / (stem + ".h")).exists():
        return str(relative.parent / stem)
    return str(relative)


def room_of(relative: str) -> int:
    parts = relative.split("/")
    rooms = ROOMS[parts[0]]
    if len(parts) < 3 or parts[1] not in rooms:
        if relative != "desktop/main.cpp":
            failures.append(f"{relative}: {parts[0]}/ holds its files in the rooms {', '.join(rooms)}")
        return len(rooms)
    return rooms.index(parts[1])


graph: dict[str, set[str]] = {}
for path in sources:
    relative = str(path.relative_to(root))
    folder = relative.split("/")[0]
    text = path.read_text(encoding="utf-8")
    module = module_of(path)
    graph.setdefault(module, set())
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            if folder in QT_FREE and re.match(r"^\s*#\s*include\s+<Q", line):
                failures.append(f"{relative}:{number}: {folder}/ is Qt-free: {line.strip()}")
            continue
        target = match.group(1)
        target_folder = target.split("/")[0]
        if target_folder != folder and target_folder not in FOLDERS[folder]:
            failures.append(f"{relative}:{number}: {folder}/ must not include {target_folder}/: {line.strip()}")
        if folder in ROOMS and target_folder == folder and room_of(target) > room_of(relative):
            failures.append(f"{relative}:{number}: a lower room must not include a higher one: {line.strip()}")
        target_module = module_of(root / target)
        if target_module != module:
            graph[module].add(target_module)

# Circles between modules: a depth-first walk that meets a module on its own path.
state: dict[str, int] = {}
path_so_far: list[str] = []


def walk(module: str) -> None:
    state[module] = 1
    path_so_far.append(module)
    for target in sorted(graph.get(module, ())):
        if state.get(target) == 1:
            circle = path_so_far[path_so_far.index(target):] + [target]
            failures.append("modules in a circle: " + " -> ".join(circle))
        elif target not in state:
            walk(target)
    path_so_far.pop()
    state[module] = 2


for module in sorted(graph):
    if module not in state:
        walk(module)

# A Qt library linked into a Qt-free one would bring its include folders into the compile commands.
qt_free_libraries = ("korvane_engine", "korvane_notify", "korvane_pipeline", "korvane_view", "korvane_cli")
for entry in json.loads((build / "compile_commands.json").read_text()):
    if any(f"/{lib}.dir/" in entry["command"] for lib in qt_free_libraries) and "qt6" in entry["command"].lower():
        failures.append(f"{entry['file']}: compiled with Qt, though its library is Qt-free")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
