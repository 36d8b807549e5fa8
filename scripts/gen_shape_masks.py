#!/usr/bin/env python3
"""Writes siggen/editor/shape_icon_masks.cpp: the icons of the signal generator's sine,
triangle, rectangle and saw buttons, as zlib-compressed mask streams ("MASK", int32
width, height, two unused int32, then one coverage byte per pixel).

Each icon is one period of its shape drawn as an anti-aliased line of about 1.6
pixels. The streams have fixed lengths (262, 267, 48 and 169 bytes); a stream that
compresses shorter is padded with zero bytes after its end, which the reader never
reaches, since it stops at the size the header announces.

Run from the repository root: python3 scripts/gen_shape_masks.py
"""
import math
import struct
import sys
import zlib

W, H = 22, 14
HALF_WIDTH = 0.8


def sine(t):
    return math.sin(2 * math.pi * t)


def triangle(t):
    return 4 * t if t < 0.25 else (2 - 4 * t if t < 0.75 else 4 * t - 4)


def saw(t):
    return 1 - 2 * t


def polyline(shape, steps=400):
    pts = []
    for i in range(steps + 1):
        t = i / steps
        pts.append((t, shape(t)))
    return pts


def rectangle_points():
    return [(0, 1), (0.5, 1), (0.5, -1), (1, -1)]


def distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    u = 0 if ll == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / ll))
    cx, cy = ax + u * dx, ay + u * dy
    return math.hypot(px - cx, py - cy)


def draw(points, w, h):
    # Shape coordinates: t 0..1 across, value +1 at the top row, -1 at the bottom.
    def to_px(p):
        return (0.5 + p[0] * (w - 2), 1 + (1 - p[1]) * 0.5 * (h - 3))

    pix = [to_px(p) for p in points]
    body = bytearray()
    for y in range(h):
        for x in range(w):
            cx, cy = x + 0.5, y + 0.5
            d = min(distance(cx, cy, pix[i], pix[i + 1]) for i in range(len(pix) - 1))
            cover = max(0.0, min(1.0, HALF_WIDTH + 0.5 - d))
            body.append(int(round(cover * 255)))
    return b"MASK" + struct.pack("<iiii", w, h, 0, 0) + bytes(body)


def fit(name, points, size):
    # The largest icon (keeping the 11:7 proportion) whose stream fits the length.
    for w in range(W, 5, -1):
        h = max(5, round(w * H / W))
        data = zlib.compress(draw(points, w, h), 9)
        if len(data) <= size:
            return data + bytes(size - len(data)), w, h
    sys.exit(f"{name}: no icon fits {size} bytes")


def c_array(name, data):
    lines = [f"const uint8_t {name}[] = {{"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02X}" for b in data[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    icons = [("kSineMask", polyline(sine), 262), ("kTriangleMask", polyline(triangle), 267),
             ("kRectangleMask", rectangle_points(), 48), ("kSawMask", [(0, 1), (1, -1)], 169)]
    out = ["// Made by scripts/gen_shape_masks.py; do not edit.",
           '#include "siggen/editor/signal_generator_editor.h"', "", "namespace kv::siggen_internal {", ""]
    for name, points, size in icons:
        data, w, h = fit(name, points, size)
        out.append(f"// {w} x {h}")
        out.append(c_array(name, data))
        out.append("")
    out.append("const uint8_t* const kShapeMasks[4] = {kSineMask, kTriangleMask, kRectangleMask, kSawMask};")
    out.append("const int32_t kShapeMaskSizes[4] = {262, 267, 48, 169};")
    out.append("")
    out.append("}  // namespace kv::siggen_internal")
    with open("siggen/editor/shape_icon_masks.cpp", "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
