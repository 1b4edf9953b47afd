#!/usr/bin/env python3
"""The layering check finds every kind of fault in a small tree, and passes a tree that keeps its layers."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

# path -> (text, the fault it must be reported for, or None)
TREE = {
    "platform/fs.h": ("#include <string>\n", None),
    "base/strings.h": ('#include "platform/fs.h"\n', None),
    "line/line_context.h": ('#include "base/strings.h"\n', None),
    "transfer/zmodem.cpp": ('#include "line/line_context.h"\n#include "terminal/kvl_doc.h"\n', "from a higher layer"),
    "terminal/kvl_doc.h": ('#include "transfer/zmodem.h"\n', None),
    "terminal/screen.cpp": ("#include <QWidget>\n", "a core folder includes Qt"),
    "terminal/receive.cpp": ('#include "gui/qt_text.h"\n', "a core folder includes a window header"),
    "terminal/ui/kvl_view.cpp": ('#include <QWidget>\n#include "gui/my_view.h"\n#include "terminal/kvl_doc.h"\n', None),
    "transfer/ui/transfer_dlg.cpp": ('#include "terminal/ui/kvl_view.h"\n', "from a higher layer"),
    "gui/my_view.h": ('#include "app/core/kvl_app.h"\n', "from a higher layer"),
    "app/core/kvl_app.h": ('#include "app/ui/main_frame.h"\n', "a core folder includes a window header"),
    "app/ui/main_frame.cpp": ('#include "terminal/ui/kvl_view.h"\n#include "app/core/kvl_app.h"\n', None),
    "macro/interpreter.cpp": ('#include "base/strings.h"\n#include "terminal/kvl_doc.h"\n', "this folder uses only"),
    "macro/interpreter.h": ('#include "platform/fs.h"\n', None),
    "widgets/odd.cpp": ("int x;\n", "the folder is in no layer"),
    "tests/anything_test.cpp": ('#include "app/ui/main_frame.h"\n', None),
}


def run(root):
    done = subprocess.run([CHECK, root], capture_output=True, text=True)
    return done.returncode, done.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        for path, (text, _) in TREE.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        code, out = run(root)
        if code != 1:
            failures.append(f"a tree with faults: exit {code}, not 1")
        for path, (_, fault) in TREE.items():
            reported = [line for line in out.splitlines() if line.startswith(path + ":")]
            if fault and not any(fault in line for line in reported):
                failures.append(f"{path}: not reported as '{fault}'\n{out}")
            if not fault and reported:
                failures.append(f"{path}: reported though it keeps the layers: {reported}")
        # Take the faults out: the tree passes.
        for path, (_, fault) in TREE.items():
            if fault:
                os.remove(os.path.join(root, path))
        code, out = run(root)
        if code != 0:
            failures.append(f"a tree without faults: exit {code}\n{out}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
