#!/usr/bin/env python3
"""The string-id check reports every kind of named id the table lacks, and passes a tree whose ids are all
there."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

TABLE = "# a comment line\n16845\tビープ音を受信しました\n17953\tアプリケーションが起動できませんでした\n"

# path -> (text, the names it must be reported for)
TREE = {
    "terminal/receive.cpp": ("constexpr unsigned kIdsBellReceived = 16845;\nconstexpr unsigned kIdsGone = 16999;\n",
                             ["kIdsGone = 16999"]),
    "app/core/app_ids.h": ("namespace app_ids {\ninline constexpr unsigned kCannotStart = 17953;\n"
                           "inline constexpr unsigned kLost = 18999;\ninline constexpr int kOk = 0;\n"
                           "inline constexpr unsigned kExtractDialog = 20502;\n}  // namespace app_ids\n"
                           "inline constexpr unsigned kOutside = 18998;\n",
                           ["kLost = 18999"]),
    "gui/view.cpp": ("auto t = resources::LoadString(17953);\nauto u = resources::LoadString( 18997 );\n",
                     ["LoadString = 18997"]),
    "tests/app/core/x_test.cpp": ("constexpr unsigned kIdsMissingOnPurpose = 9;\n", []),
}


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "resources", "strings"))
        with open(os.path.join(root, "resources", "strings", "all.txt"), "w", encoding="utf-8") as f:
            f.write(TABLE)
        for path, (text, _) in TREE.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([CHECK, root], capture_output=True, text=True)
        if done.returncode != 1:
            failures.append(f"a tree with missing ids: exit {done.returncode}, not 1")
        lines = done.stdout.splitlines()
        for path, (_, names) in TREE.items():
            reported = [line for line in lines if line.startswith(path + ":")]
            for name in names:
                if not any(name in line for line in reported):
                    failures.append(f"{path}: {name} not reported\n{done.stdout}")
            if len(reported) != len(names):
                failures.append(f"{path}: reported {reported}, expected only {names}")
        # With the missing texts added, the tree passes.
        with open(os.path.join(root, "resources", "strings", "more.txt"), "w", encoding="utf-8") as f:
            f.write("16999\ta\n18999\tb\n18997\tc\n")
        done = subprocess.run([CHECK, root], capture_output=True, text=True)
        if done.returncode != 0:
            failures.append(f"a tree with every id: exit {done.returncode}\n{done.stdout}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
