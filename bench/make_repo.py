#!/usr/bin/env python3
"""Writes a repository of N installed packages into a device root: meta
files under flash/var/pdb/ with dependencies and provides among them, and
optionally schedule files under ram/pdb/ for some of them.

Usage: make_repo.py ROOT N [SCHEDULED]
"""
import os
import sys

VERSION = "16934400 1700000000\n"


def main():
    root, n = sys.argv[1], int(sys.argv[2])
    scheduled = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    pdb = os.path.join(root, "flash/var/pdb")
    os.makedirs(pdb, exist_ok=True)
    for i in range(n):
        name = "pkg%05d" % i
        d = os.path.join(pdb, name)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "version"), "w") as f:
            f.write(VERSION)
        deps = []
        if i > 0:
            deps.append("pkg%05d 0 0\n" % (i // 2))
        if i % 7 == 3:
            deps.append("svc%04d 0 0\n" % ((i // 10) % max(1, n // 10)))
        with open(os.path.join(d, "deps"), "w") as f:
            f.writelines(deps)
        if i % 10 == 0:
            with open(os.path.join(d, "provides"), "w") as f:
                f.write("svc%04d 0 0 0\n" % (i // 10))
        with open(os.path.join(d, "files"), "w") as f:
            f.write("flash/opt/%s/bin\nflash/opt/%s/conf\n" % (name, name))
    # Leaves (no package depends on them) are the upper half; schedule
    # disables, enables back and uninstalls among them.
    words = ["disable", "uninstall", "enable"]
    for k in range(scheduled):
        i = n - 1 - k
        if i < n // 2:
            break
        d = os.path.join(root, "ram/pdb", "pkg%05d" % i)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "schedule"), "w") as f:
            f.write(words[k % 3] + "\n")


if __name__ == "__main__":
    main()
