#!/usr/bin/python3
"""Executed ARM instructions per stereo frame and function of the plugin library.

Usage: attribute.py SYMBOLS FRAMES WITH BASE_WITH WITHOUT BASE_WITHOUT [TOP]

SYMBOLS is the library's debug file (its function symbols, listed by $KAVREL_NM, default
arm-linux-gnueabihf-nm); WITH and WITHOUT are block
profiles written by insn_profile.c for the run with the measured blocks and the run
without them, each with the address the library was loaded at (hex). Each block's
instructions go to the function whose symbol covers its address; the difference between
the two runs, over FRAMES, is each function's own work per stereo frame.
"""
import bisect
import collections
import os
import subprocess
import sys


def functions(symbols):
    listing = subprocess.run([os.environ.get("KAVREL_NM", "arm-linux-gnueabihf-nm"), "-C", "-S", "--defined-only", symbols],
                             capture_output=True, text=True, check=True).stdout
    found = []
    for line in listing.splitlines():
        fields = line.split(None, 3)
        if len(fields) == 4 and fields[2] in "tTwW":
            found.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    found.sort()
    return found


def per_function(profile, base, table):
    starts = [start for start, _, _ in table]
    totals = collections.Counter()
    with open(profile) as blocks:
        for line in blocks:
            address, instructions, executions = line.split()
            offset = int(address, 16) - base
            i = bisect.bisect_right(starts, offset) - 1
            if i >= 0 and offset < table[i][0] + max(table[i][1], 1):
                totals[table[i][2]] += int(instructions) * int(executions)
    return totals


def main(argv):
    if len(argv) not in (7, 8):
        sys.exit(__doc__)
    table = functions(argv[1])
    frames = int(argv[2])
    with_blocks = per_function(argv[3], int(argv[4], 16), table)
    without_blocks = per_function(argv[5], int(argv[6], 16), table)
    top = int(argv[7]) if len(argv) == 8 else 20
    own = {name: (with_blocks[name] - without_blocks[name]) / frames for name in with_blocks}
    print(f"{sum(own.values()):10.1f}  the library in all")
    for name, count in sorted(own.items(), key=lambda item: -item[1])[:top]:
        if count >= 0.05:
            print(f"{count:10.1f}  {name}")


if __name__ == "__main__":
    main(sys.argv)
