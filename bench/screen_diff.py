#!/usr/bin/env python3
"""Cells that differ between two `tmux capture-pane -p -e -N` snapshots.

    screen_diff.py BEFORE AFTER BYTES

Prints "BYTES CHANGED_CELLS FLOOR": the floor is what a terminal writer must
send at least to turn the first screen into the second cell by cell: the UTF-8
bytes of the changed characters, 6 bytes for a cursor move to the first changed
cell of each line and, between two runs of changed cells on a line, the lesser
of the gap's characters and a 4-byte move right. Colour changes are left out
(the runs and the colour changes along them are printed to stderr). A writer
that scrolls the terminal can go below this floor.
"""
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def apply_sgr(state, params):
    fields = [int(p) if p else 0 for p in re.split(r"[;:]", params)] if params else [0]
    i = 0
    while i < len(fields):
        p = fields[i]
        if p == 0:
            state.clear()
        elif p in (38, 48, 58):
            kind = fields[i + 1] if i + 1 < len(fields) else 0
            take = 3 if kind == 5 else 5
            state[p] = tuple(fields[i:i + take])
            i += take - 1
        elif 30 <= p <= 37 or p == 39 or 90 <= p <= 97:
            state[38] = (p,)
        elif 40 <= p <= 47 or p == 49 or 100 <= p <= 107:
            state[48] = (p,)
        elif p in (22, 23, 24, 25, 27, 28, 29):
            off = {22: (1, 2), 23: (3,), 24: (4,), 25: (5,), 27: (7,), 28: (8,), 29: (9,)}[p]
            for a in off:
                state.pop(a, None)
        else:
            state[p] = True
        i += 1


def cells(path):
    screen = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().split("\n")[:25]:
            state = {}
            row = []
            pos = 0
            for m in SGR.finditer(line):
                for ch in line[pos:m.start()]:
                    row.append((ch, tuple(sorted(state.items()))))
                apply_sgr(state, m.group(1))
                pos = m.end()
            for ch in line[pos:]:
                row.append((ch, tuple(sorted(state.items()))))
            screen.append(row)
    return screen


def main():
    before, after, written = cells(sys.argv[1]), cells(sys.argv[2]), int(sys.argv[3])
    blank = (" ", ())
    changed = 0
    floor = 0
    runs = 0
    colours = 0
    for y in range(max(len(before), len(after))):
        a = before[y] if y < len(before) else []
        b = after[y] if y < len(after) else []
        in_run = False
        last_attr = None
        gap = None  # unchanged bytes since the last changed cell of the line
        for x in range(max(len(a), len(b))):
            old = a[x] if x < len(a) else blank
            new = b[x] if x < len(b) else blank
            if old == new:
                in_run = False
                if gap is not None:
                    gap += len(new[0].encode("utf-8"))
                continue
            changed += 1
            floor += len(new[0].encode("utf-8"))
            if not in_run:
                runs += 1
                in_run = True
                # The first run of a line needs a cursor move (ESC [ r ; c H is
                # 6 bytes at least); a later one either the characters of the
                # gap again or a move right (ESC [ n C, 4 bytes at least).
                floor += 6 if gap is None else min(gap, 4)
            gap = 0
            if new[1] != last_attr:
                colours += 1
                last_attr = new[1]
    print(written, changed, floor)
    print(f"  {runs} runs of changed cells, {colours} colour changes", file=sys.stderr)


if __name__ == "__main__":
    main()
