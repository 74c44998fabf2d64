#!/usr/bin/env python3
"""scripts/folder-graph on small trees: which include arrows pass and which fail."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "folder-graph")


def run(files, known=""):
    """Writes {path: text} into a fresh tree and runs the script on it with the known list."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        p = subprocess.run([sys.executable, SCRIPT, "--known=" + known, root],
                           capture_output=True, text=True)
        return p.returncode, p.stdout, p.stderr


# The layers every case stands on: foundation, a platform header, the shell, two features.
BASE = {
    "foundation/Func.h": "#pragma once\n#include <QString>\n#include \"NotHere.h\"\n",
    "platform/xlsreport/Sheet.h": "#include \"foundation/Func.h\"\n",
    "shell/Navigation.h": "#include \"foundation/Func.h\"\n#include \"platform/xlsreport/Sheet.h\"\n",
    "admin/Admin.h": "#include \"shell/Navigation.h\"\n",
    "holdings/Holdings.cpp": "#include \"admin/Admin.h\"\n#include \"shell/Navigation.h\"\n",
    "printing/labels/Labels.h": "#include \"admin/Admin.h\"\n",
    "app/BoklaDesk.cpp": "#include \"holdings/Holdings.h\"\n#include \"printing/labels/Labels.h\"\n",
    "holdings/Holdings.h": "",
}


class FolderGraph(unittest.TestCase):
    def test_cases(self):
        cases = [
            # name, extra files, known arrows, expected code, texts the output must hold
            ("arrows down and sideways pass", {}, "", 0,
             ["holdings -> admin: 1", "app -> holdings: 1", "known arrows: 0"]),
            ("the shell includes a feature", {"shell/Main.cpp": "#include \"admin/Admin.h\"\n"},
             "", 1, ["shell -> admin climbs from layer shell to features",
                     "shell/Main.cpp -> admin/Admin.h"]),
            ("foundation includes the platform",
             {"foundation/Pic.cpp": "  #  include \"platform/xlsreport/Sheet.h\"\n"}, "", 1,
             ["foundation -> platform climbs"]),
            ("a relative include into a feature climbs",
             {"shell/sub/Menu.cpp": "#include \"../../holdings/Holdings.h\"\n"}, "", 1,
             ["shell -> holdings climbs", "shell/sub/Menu.cpp -> holdings/Holdings.h"]),
            ("a library folder includes the program",
             {"admin/Run.cpp": "#include \"app/BoklaDesk.cpp\"\n"}, "", 1, ["admin -> app climbs"]),
            ("two features include each other",
             {"admin/Waste.cpp": "#include \"holdings/Holdings.h\"\n"}, "", 1,
             ["admin -> holdings closes a circle", "holdings -> admin closes a circle"]),
            ("three features in a ring",
             {"admin/A.cpp": "#include \"users/Users.h\"\n",
              "users/Users.h": "#include \"printing/labels/Labels.h\"\n"}, "", 1,
             ["admin -> users closes a circle", "users -> printing closes a circle",
              "printing -> admin closes a circle"]),
            ("a known climbing arrow passes and is counted",
             {"shell/Main.cpp": "#include \"admin/Admin.h\"\n"}, "shell -> admin", 0,
             ["shell -> admin: 1", "known arrows: 1"]),
            ("a known arrow hides no new circle",
             {"shell/Main.cpp": "#include \"admin/Admin.h\"\n",
              "admin/Waste.cpp": "#include \"holdings/Holdings.h\"\n"}, "shell -> admin", 1,
             ["admin -> holdings closes a circle"]),
            ("a known arrow that is gone fails", {}, "shell -> admin", 1,
             ["known arrow shell -> admin no longer exists"]),
            ("a known arrow that is no longer a fault fails", {}, "holdings -> admin", 1,
             ["known arrow holdings -> admin neither climbs nor closes a circle"]),
            ("a folder without a layer fails", {"reading/Card.cpp": "#include \"shell/Navigation.h\"\n"},
             "", 1, ["folder reading/ has sources but no layer"]),
            ("tests, bench and a commented include are no arrows",
             {"tests/shell/t.cpp": "#include \"holdings/Holdings.h\"\n",
              "bench/b.cpp": "#include \"app/BoklaDesk.cpp\"\n",
              "shell/Old.cpp": "// #include \"admin/Admin.h\"\n"}, "", 0, ["known arrows: 0"]),
        ]
        for name, extra, known, code, texts in cases:
            with self.subTest(name):
                rc, out, err = run({**BASE, **extra}, known)
                self.assertEqual(rc, code, out + err)
                for t in texts:
                    self.assertIn(t, out + err)
                if code == 0:
                    self.assertEqual(err, "")

    def test_this_checkout_passes(self):
        p = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("known arrows:", p.stdout)


if __name__ == "__main__":
    unittest.main()
