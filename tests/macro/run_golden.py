#!/usr/bin/env python3
"""Runs one golden macro through macrorun: NAME.mac (code page 932) must print NAME.out (UTF-8) and,
when NAME.err exists, end with that text on standard error and the exit status on its first line.

Usage: run_golden.py MACRORUN NAME.mac
"""
import os
import subprocess
import sys


def main():
    macrorun, source = sys.argv[1], sys.argv[2]
    folder, name = os.path.split(os.path.abspath(source))
    stem = name[:-4]
    done = subprocess.run([macrorun, name], cwd=folder, capture_output=True, timeout=120)
    with open(os.path.join(folder, stem + ".out"), "rb") as f:
        want_out = f.read()
    want_status, want_err = 0, b""
    err_path = os.path.join(folder, stem + ".err")
    if os.path.exists(err_path):
        with open(err_path, "rb") as f:
            first, _, rest = f.read().partition(b"\n")
        want_status, want_err = int(first), rest
    faults = []
    if done.stdout != want_out:
        faults.append(f"standard output:\n{done.stdout.decode('utf-8', 'replace')}\nwanted:\n{want_out.decode('utf-8', 'replace')}")
    if done.returncode != want_status:
        faults.append(f"exit status {done.returncode}, wanted {want_status}")
    if done.stderr != want_err:
        faults.append(f"standard error:\n{done.stderr.decode('utf-8', 'replace')}\nwanted:\n{want_err.decode('utf-8', 'replace')}")
    for f in faults:
        print(f"{name}: {f}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
