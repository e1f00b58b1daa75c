#!/usr/bin/env python3
"""Runs check_layers.py on small trees: a clean one, and one bad include at a time."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# Every include here goes down the layers (or stays put), and the folders the
# check must skip hold includes that would be violations anywhere else.
CLEAN = {
    "engine/support/ffp_thread.h": "#pragma once\n#include <thread>\n",
    "engine/net/Http.cpp": '#include "engine/support/ffp_thread.h"\n#include <string>\n',
    "platform/Log.h": "#pragma once\n#include <QString>\n",
    "platform/Log.cpp": '#include "platform/Log.h"\n#include <QCoreApplication>\n',
    "app/content/Video.h": '#pragma once\n#include "engine/support/ffp_thread.h"\n#include <QString>\n',
    "app/store/DatabaseHelper.h": '#pragma once\n#include "app/content/Video.h"\n#include "platform/Log.h"\n',
    # Generated into the build folder: absent here, still named from the root.
    "app/store/DatabaseHelper.cpp": '#include "app/store/TemplateSql.h"\n',
    "app/download/Downloader.cpp": '#include "app/store/DatabaseHelper.h"\n#include "app/content/Video.h"\n',
    "app/microblog/Pelgo.cpp": '#include "app/store/DatabaseHelper.h"\n',
    "ui/kit/AlertView.h": '#pragma once\n#include <QWidget>\n#include "app/content/Video.h"\n',
    "ui/browse/cells/VideoCellView.h": '#pragma once\n#include "ui/kit/AlertView.h"\n',
    "ui/browse/live/LiveViewController.cpp": '#include "ui/browse/cells/VideoCellView.h"\n',
    "ui/browse/detail/VideoInfoViewController.h": '#pragma once\n#include "ui/browse/live/LiveViewController.h"\n',
    "ui/shell/VexaVideoHDAppDelegate.h": ('#pragma once\n#include "ui/browse/detail/VideoInfoViewController.h"\n'
                                          '#include "ui/shell/MPTabBar.h"\n#include <QtWidgets/QMainWindow>\n'),
    "tools/vexa-play/main.cpp": '#include "ui/kit/AlertView.h"\n#include "tools/vexa-play/Options.h"\n',
    "ui/browse/cells/tests/Probe.cpp": '#include "ui/shell/VexaVideoHDAppDelegate.h"\n',
    "engine/build-asan/Gen.cpp": '#include "app/content/Video.h"\n#include <QString>\n',
    "tests/engine/HttpTest.cpp": '#include "ui/shell/VexaVideoHDAppDelegate.h"\n',
    "bench/ui/Scroll.cpp": '#include <QWidget>\n#include "Foo.h"\n',
    "README.md": '#include "Foo.h"\n',
}

# (file added to the clean tree, its bad include, reason expected in the report)
# The bad include goes on line 2, after an allowed one.
BAD = [
    ("engine/net/Cache.cpp", '"app/content/Video.h"', "includes a higher layer"),
    ("engine/net/Cache.cpp", "<QString>", "the engine must not use Qt"),
    ("platform/Tray.cpp", "<QtWidgets/QSystemTrayIcon>", "Qt Widgets belongs to ui/"),
    ("app/content/Channel.cpp", "<QWidget>", "Qt Widgets belongs to ui/"),
    ("app/content/Channel.cpp", '"app/store/DatabaseHelper.h"', "includes a higher layer"),
    ("app/content/Channel.cpp", '"ui/kit/AlertView.h"', "includes a higher layer"),
    ("app/download/Queue.cpp", '"app/microblog/Pelgo.h"', "sibling folders must not include each other"),
    ("ui/kit/Button.cpp", '"ui/browse/cells/VideoCellView.h"', "the kit must not include a screen"),
    ("ui/browse/cells/Cell.cpp", '"ui/shell/VexaVideoHDAppDelegate.h"', "a screen must not include the shell"),
    ("ui/browse/live/Live.cpp", '"ui/browse/detail/VideoInfoViewController.h"', "includes a higher layer"),
    ("tools/vexa-play/Window.cpp", '"ui/shell/VexaVideoHDAppDelegate.h"', "a tool must not include the shell"),
    ("app/content/Channel.cpp", '"Foo.h"', "include does not name its file from the project root"),
    ("ui/kit/Button.cpp", '"../kit/AlertView.h"', "include does not name its file from the project root"),
]


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True, timeout=60)


class CheckLayersTest(unittest.TestCase):
    def check_tree(self, extra):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {**CLEAN, **extra})
            return run(root)

    def test_clean_tree_passes(self):
        result = self.check_tree({})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_each_bad_include_is_reported_at_its_line(self):
        for path, include, reason in BAD:
            with self.subTest(path=path, include=include):
                # Foo.h sits next to its includer, so only the path style is wrong.
                result = self.check_tree({path: f"#include <string>\n#include {include}\n",
                                          "app/content/Foo.h": "#pragma once\n"})
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(result.stdout.splitlines(),
                                 [f"{path}:2: {self.layer(path)} must not include {include} ({reason})"])

    def test_file_in_a_folder_missing_from_the_table_is_reported(self):
        for path in ("ui/gallery/GalleryView.cpp", "ui/browse/Orphan.cpp", "app/Loose.cpp"):
            with self.subTest(path=path):
                result = self.check_tree({path: '#include "ui/kit/AlertView.h"\n'})
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f"{path}:1:", result.stdout)
                self.assertIn("(folder not in the layer table)", result.stdout)

    def test_usage_errors_exit_2(self):
        with tempfile.TemporaryDirectory() as empty:
            for args in ([os.path.join(empty, "missing")], [empty], [empty, empty]):
                with self.subTest(args=args):
                    self.assertEqual(run(*args).returncode, 2)

    @staticmethod
    def layer(path):
        top = path.split("/")[0]
        return os.path.dirname(path) if top in ("app", "ui") else top


if __name__ == "__main__":
    unittest.main()
