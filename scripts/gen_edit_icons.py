#!/usr/bin/env python3
"""Writes gui/controls/edit_icons.cpp: the edit's keyboard icon and the on-screen
keyboard's Enter and Backspace icons as plain mask streams ("MASK", int32 width,
height, two unused int32, then one coverage byte per pixel).

Run from the repository root: python3 scripts/gen_edit_icons.py
"""
import struct
import sys


def mask_stream(rows):
    h = len(rows)
    w = len(rows[0])
    body = bytearray()
    for r in rows:
        assert len(r) == w
        for ch in r:
            body.append({'.': 0, '+': 128, '#': 255}[ch])
    return b"MASK" + struct.pack("<iiii", w, h, 0, 0) + bytes(body)


# A keyboard seen from above: a frame with three rows of keys and a space bar
# (19 x 11 = 209 bytes, 229 with the header).
KEYBOARD = [
    "+#################+",
    "#.................#",
    "#.##.##.##.##.##..#",
    "#.................#",
    "#..##.##.##.##.##.#",
    "#.................#",
    "#.##.##.##.##.##..#",
    "#.................#",
    "#....#########....#",
    "#.................#",
    "+#################+",
]

# The return arrow: down from the top right, then left to an arrow head
# (18 x 16 = 288 bytes, 308 with the header).
ENTER = [
    "..................",
    "..............##..",
    "..............##..",
    "..............##..",
    "..............##..",
    "..............##..",
    "......+.......##..",
    ".....+#.......##..",
    "....+##.......##..",
    "...+############..",
    "..+#############..",
    "...+############..",
    "....+##...........",
    ".....+#...........",
    "......+...........",
    "..................",
]

# An arrow pointing left with a bar (10 x 10 = 100 bytes, 120 with the header).
BACKSPACE = [
    "..........",
    "...+......",
    "..+#......",
    ".+##......",
    "+#########",
    "+#########",
    ".+##......",
    "..+#......",
    "...+......",
    "..........",
]


def c_array(name, data):
    lines = [f"const uint8_t {name}Data[] = {{"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02X}" for b in data[i:i + 16]) + ",")
    lines.append("};")
    lines.append(f"const int32_t {name}Size = {len(data)};")
    return "\n".join(lines)


def main():
    icons = [("kKeyboardIcon", KEYBOARD, 229), ("kEnterIcon", ENTER, 308), ("kBackspaceIcon", BACKSPACE, 120)]
    out = ["// Made by scripts/gen_edit_icons.py; do not edit.",
           '#include "gui/controls/edit.h"', "", "namespace kv::gui_internal {", ""]
    for name, rows, size in icons:
        data = mask_stream(rows)
        if len(data) != size:
            sys.exit(f"{name}: {len(data)} bytes, expected {size}")
        out.append(c_array(name, data))
        out.append("")
    out.append("}  // namespace kv::gui_internal")
    with open("gui/controls/edit_icons.cpp", "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
