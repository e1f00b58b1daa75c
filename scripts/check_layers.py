#!/usr/bin/env python3
"""Checks that every #include points down the layers, never up or sideways.

The program is built in layers: engine at the bottom, then platform, then the
application layer (app/), then the screens (ui/), with tools/ on the side.
A lower layer that includes a higher one drags its dependencies (Qt, Widgets,
screens) into code that must build and be tested without them, and the
include graph turns into a knot nobody can reorder. This script reads the
includes of every source under those folders and reports each one that goes
the wrong way, as `path:line: <layer> must not include <target> (<reason>)`.

Quoted includes name their file from the project root ("engine/net/Http.h"),
so a reader and this script can tell where a file lives from the include
alone; a bare "Foo.h" is reported too. Tests and benchmarks may include
anything and are not read.

    python3 scripts/check_layers.py [ROOT]     exit 0 clean, 1 violations, 2 usage
"""
import argparse
import glob
import os
import posixpath
import re
import subprocess
import sys

# The screens, lowest first: a folder may include itself and the folders above
# it in this table, never one below. A new ui folder must be added here; a
# file in a folder missing from this table is reported.
UI_RANK = [
    "ui/kit",
    "ui/player",
    "ui/desktop",
    "ui/microblog",
    "ui/browse/cells",
    "ui/browse/history",
    "ui/browse/lists",
    "ui/browse/channels",
    "ui/browse/firstpage",
    "ui/browse/search",
    "ui/browse/settings",
    "ui/browse/live",
    "ui/browse/offline",
    "ui/browse/detail",
    "ui/shell",
]

# The application layer, lowest first. Folders of equal rank (download,
# microblog, services) must not include each other. A new app folder must be
# added here too.
APP_RANK = {
    "app/content": 0,
    "app/store": 1,
    "app/download": 2,
    "app/microblog": 2,
    "app/services": 2,
}

# Which top folders each layer may include (quoted).
ALLOWED_TOPS = {
    "engine": {"engine"},
    "platform": {"platform"},
    "app": {"engine", "platform", "app"},
    "ui": {"engine", "platform", "app", "ui"},
    "tools": {"engine", "platform", "app", "ui", "tools"},
}
LAYERS = list(ALLOWED_TOPS)
SOURCE_EXTS = (".h", ".hpp", ".cpp", ".c", ".cc", ".in")
SKIP_DIRS = {".git", "tests", "bench"}

# Used only when no installed QtWidgets headers can be found.
FALLBACK_WIDGETS = {
    "QWidget", "QApplication", "QLabel", "QPushButton", "QDialog", "QMainWindow",
    "QLayout", "QVBoxLayout", "QHBoxLayout", "QBoxLayout", "QGridLayout",
    "QStackedLayout", "QStackedWidget", "QScrollArea", "QScrollBar", "QLineEdit",
    "QTextEdit", "QPlainTextEdit", "QAbstractButton", "QToolButton", "QCheckBox",
    "QRadioButton", "QComboBox", "QSlider", "QSpinBox", "QProgressBar", "QFrame",
    "QStyle", "QStyleOption", "QMessageBox", "QFileDialog", "QMenu", "QMenuBar",
    "QToolBar", "QStatusBar", "QListView", "QTreeView", "QTableView",
    "QListWidget", "QTreeWidget", "QTableWidget", "QHeaderView", "QSplitter",
    "QTabWidget", "QTabBar", "QGraphicsEffect", "QGraphicsOpacityEffect",
    "QGraphicsView", "QGraphicsScene", "QSizePolicy", "QSystemTrayIcon",
    "QOpenGLWidget", "QtWidgets",
}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_RE = re.compile(r"^Q[A-Z]|^Qt")


def widgets_headers():
    """Names of the installed Qt Widgets headers (QtWidgets, QtOpenGLWidgets, ...)."""
    roots = glob.glob("/usr/include/*/qt6") + glob.glob("/usr/include/qt6")
    try:
        out = subprocess.run(["qmake6", "-query", "QT_INSTALL_HEADERS"],
                             capture_output=True, text=True, timeout=10)
        if out.returncode == 0 and out.stdout.strip():
            roots.append(out.stdout.strip())
    except (OSError, subprocess.SubprocessError):
        pass
    names = set()
    for root in roots:
        if not os.path.isdir(os.path.join(root, "QtWidgets")):
            continue
        for module in glob.glob(os.path.join(root, "Qt*Widgets")):
            names.add(os.path.basename(module))
            names.update(os.listdir(module))
    return names or FALLBACK_WIDGETS


def is_widgets(name, widgets):
    parts = name.split("/")
    if len(parts) > 1:
        return parts[0].startswith("Qt") and parts[0].endswith("Widgets")
    return name in widgets or name.startswith(("QtWidgets", "QtOpenGLWidgets"))


def folder_of(path, table):
    """The table entry path lives in (longest match), or None."""
    best = None
    for folder in table:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def layer_name(path):
    top = path.split("/")[0]
    if top in ("app", "ui"):
        return folder_of(path, APP_RANK if top == "app" else UI_RANK) or posixpath.dirname(path)
    return top


def check_quoted(src, target, root):
    """The reason src must not include target, or None if it may."""
    top = src.split("/")[0]
    ttop = target.split("/")[0]
    outside = target.startswith(("/", "../")) or not os.path.isfile(os.path.join(root, target))
    if ttop not in LAYERS and outside:
        return "include does not name its file from the project root"
    if ttop not in ALLOWED_TOPS[top]:
        return "includes a higher layer" if ttop in LAYERS else "includes a folder outside the layers"
    if top == "tools":
        return "a tool must not include the shell" if folder_of(target, UI_RANK) == "ui/shell" else None
    if top == "app" and ttop == "app":
        sf, tf = folder_of(src, APP_RANK), folder_of(target, APP_RANK)
        if sf is None:
            return None  # reported once for the file itself
        if tf is None:
            return "folder not in the layer table"
        if sf == tf or APP_RANK[tf] < APP_RANK[sf]:
            return None
        return "sibling folders must not include each other" if APP_RANK[tf] == APP_RANK[sf] \
            else "includes a higher layer"
    if top == "ui" and ttop == "ui":
        sf, tf = folder_of(src, UI_RANK), folder_of(target, UI_RANK)
        if tf == "ui/shell" and sf != "ui/shell":
            return "a screen must not include the shell"
        if sf is None:
            return None  # reported once for the file itself
        if tf is None:
            return "folder not in the layer table"
        if UI_RANK.index(tf) <= UI_RANK.index(sf):
            return None
        return "the kit must not include a screen" if sf == "ui/kit" else "includes a higher layer"
    return None


def check_angled(src, target, root, widgets):
    top = src.split("/")[0]
    ttop = target.split("/")[0]
    if ttop in LAYERS and os.path.isfile(os.path.join(root, target)):
        return check_quoted(src, target, root)  # a project header in <>
    if top == "engine" and QT_RE.match(target):
        return "the engine must not use Qt"
    if top in ("platform", "app") and is_widgets(target, widgets):
        return "Qt Widgets belongs to ui/"
    return None


def sources(root):
    for layer in LAYERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, layer)):
            dirnames[:] = sorted(d for d in dirnames
                                 if d not in SKIP_DIRS and not d.startswith(("build", ".")))
            for name in sorted(filenames):
                if name.endswith(SOURCE_EXTS):
                    full = os.path.join(dirpath, name)
                    yield full, os.path.relpath(full, root).replace(os.sep, "/")


def check(root):
    widgets = widgets_headers()
    found = []
    for full, rel in sources(root):
        top = rel.split("/")[0]
        if top in ("app", "ui") and folder_of(rel, APP_RANK if top == "app" else UI_RANK) is None:
            found.append(f"{rel}:1: {posixpath.dirname(rel)} is not a known layer "
                         f"(folder not in the layer table)")
        with open(full, encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                quote, target = m.groups()
                if quote == '"':
                    shown = f'"{target}"'
                    reason = check_quoted(rel, posixpath.normpath(target), root)
                else:
                    shown = f"<{target}>"
                    reason = check_angled(rel, target, root, widgets)
                if reason:
                    found.append(f"{rel}:{lineno}: {layer_name(rel)} must not include {shown} ({reason})")
    return found


def main():
    default_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Check that #includes respect the layers.")
    parser.add_argument("root", nargs="?", default=default_root, help="project root (default: this repository)")
    args = parser.parse_args()
    if not os.path.isdir(args.root):
        parser.error(f"{args.root} is not a folder")  # exits 2
    if not any(os.path.isdir(os.path.join(args.root, layer)) for layer in LAYERS):
        parser.error(f"{args.root} has none of {', '.join(l + '/' for l in LAYERS)}")
    found = check(args.root)
    for line in found:
        print(line)
    if found:
        print(f"check_layers: {len(found)} include(s) break the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
