#!/usr/bin/env python3
"""Draws the program's own style pictures from plain shapes and writes them.

  tools/styles/make_builtin_style.py            # rewrites the committed outputs
  tools/styles/make_builtin_style.py --preview DIR   # also PNG contact sheets to look at

Outputs:
  gui/styles/std_images.cpp   the 138 standard icons in two sizes (zlib-compressed
                              alpha masks) and the 16 cursors (zlib-compressed TGA)
  program/zstyle/             the built-in style: definition.xml and its pictures
Everything is drawn here: polygons, circles, rings and strokes, 4x4 supersampled.
"""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# ---- a small rasteriser ------------------------------------------------------------


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.cov = [0.0] * (w * h)  # coverage 0..1 (masks)
        self.rgba = [(0, 0, 0, 0)] * (w * h)  # colour pictures

    def shade(self, inside, colour=None, sub=4):
        # inside(x, y) in unit coordinates (0..1 across the canvas)
        for py in range(self.h):
            for px in range(self.w):
                n = 0
                for sy in range(sub):
                    for sx in range(sub):
                        if inside((px + (sx + 0.5) / sub) / self.w, (py + (sy + 0.5) / sub) / self.h):
                            n += 1
                if not n:
                    continue
                a = n / (sub * sub)
                i = py * self.w + px
                if colour is None:
                    self.cov[i] = min(1.0, self.cov[i] + a * (1 - self.cov[i]))
                else:
                    r, g, b, ca = colour
                    sa = a * ca / 255.0
                    dr, dg, db, da = self.rgba[i]
                    da /= 255.0
                    oa = sa + da * (1 - sa)
                    if oa <= 0:
                        continue
                    mix = lambda s, d: (s * sa + d * da * (1 - sa)) / oa
                    self.rgba[i] = (round(mix(r, dr)), round(mix(g, dg)), round(mix(b, db)), round(oa * 255))

    def erase(self, inside, sub=4):
        for py in range(self.h):
            for px in range(self.w):
                n = 0
                for sy in range(sub):
                    for sx in range(sub):
                        if inside((px + (sx + 0.5) / sub) / self.w, (py + (sy + 0.5) / sub) / self.h):
                            n += 1
                self.cov[py * self.w + px] *= 1 - n / (sub * sub)


def poly(points):
    def inside(x, y):
        c = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, t):
    return lambda x, y: (r - t) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def frame(x0, y0, x1, y1, t):
    return lambda x, y: rect(x0, y0, x1, y1)(x, y) and not rect(x0 + t, y0 + t, x1 - t, y1 - t)(x, y)


def stroke(x0, y0, x1, y1, t):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        L = dx * dx + dy * dy
        u = 0 if L == 0 else max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / L))
        px, py = x0 + u * dx, y0 + u * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (t / 2) ** 2
    return inside


def arc(cx, cy, r, t, a0, a1):
    def inside(x, y):
        if not ring(cx, cy, r, t)(x, y):
            return False
        a = math.atan2(y - cy, x - cx) % (2 * math.pi)
        lo, hi = a0 % (2 * math.pi), a1 % (2 * math.pi)
        return lo <= a <= hi if lo <= hi else a >= lo or a <= hi
    return inside


def any_of(*fs):
    return lambda x, y: any(f(x, y) for f in fs)


def turned(f, quarter):
    # f turned by quarter turns about the centre
    def inside(x, y):
        for _ in range(quarter % 4):
            x, y = y, 1 - x
        return f(x, y)
    return inside


# ---- the 138 standard icons --------------------------------------------------------

ICON_NAMES = """left right up down leftthin rightthin upthin downthin righttriangle lefttriangle uptriangle
downtriangle add delete duplicate report list eye rotate-left rotate-right reorder sort sortdown minus mul div
close maximize unmaximize minimize help collapse collapseh fullscreen showpopup load save saveas download upload
export import directory directoryup drive ok cancel enable pencil selector eraser hand aim arrow undo redo
snaphorizontal snapvertical grid fadeout fadein lock unlock clipboardcopy clipboardpaste play mute pause record
start stop repeat rewindleft rewindright nextsong prevsong input sidechain output invertphase panic sound zoomin
zoomout zoomdefault parallel serial swap feedback bullet1 bullet2 bullet3 checkboxoff checkboxon checkboxgrayed
www mail message phone video audio midi facebook twitter youtube thumbup thumbdown starfull starempty heartfull
heartempty presets randomize process settings menu reset meters metervu analyse normalize search dragndrop
keyboard tap eq graph clock layout morphing network link bypass user signal pin bell stepsequencer""".split()
assert len(ICON_NAMES) == 138

CHEVRON = poly([(0.62, 0.15), (0.72, 0.25), (0.47, 0.5), (0.72, 0.75), (0.62, 0.85), (0.27, 0.5)])  # points left
THIN = poly([(0.6, 0.2), (0.65, 0.25), (0.4, 0.5), (0.65, 0.75), (0.6, 0.8), (0.3, 0.5)])
TRI = poly([(0.7, 0.2), (0.7, 0.8), (0.25, 0.5)])
PLUS = any_of(rect(0.42, 0.15, 0.58, 0.85), rect(0.15, 0.42, 0.85, 0.58))
CROSS = any_of(stroke(0.22, 0.22, 0.78, 0.78, 0.16), stroke(0.78, 0.22, 0.22, 0.78, 0.16))
TICK = any_of(stroke(0.18, 0.52, 0.4, 0.74, 0.16), stroke(0.4, 0.74, 0.82, 0.28, 0.16))
BOX = frame(0.15, 0.15, 0.85, 0.85, 0.1)
FOLDER = any_of(rect(0.12, 0.3, 0.88, 0.8), rect(0.12, 0.22, 0.45, 0.32))
DOWNARROW = any_of(rect(0.42, 0.12, 0.58, 0.55), poly([(0.22, 0.5), (0.78, 0.5), (0.5, 0.8)]),
                   rect(0.15, 0.82, 0.85, 0.9))
STAR = poly([(0.5 + 0.38 * math.sin(a * math.pi / 5) * (1 if a % 2 == 0 else 0.45),
              0.53 - 0.38 * math.cos(a * math.pi / 5) * (1 if a % 2 == 0 else 0.45)) for a in range(10)])
HEART = any_of(disc(0.35, 0.38, 0.18), disc(0.65, 0.38, 0.18), poly([(0.18, 0.45), (0.82, 0.45), (0.5, 0.85)]))
GEAR = any_of(ring(0.5, 0.5, 0.3, 0.14), *[turned(rect(0.44, 0.08, 0.56, 0.26), q) for q in range(4)],
              *[stroke(0.5 + 0.28 * math.cos(a), 0.5 + 0.28 * math.sin(a), 0.5 + 0.4 * math.cos(a),
                       0.5 + 0.4 * math.sin(a), 0.12) for a in (math.pi / 4, 3 * math.pi / 4, 5 * math.pi / 4,
                                                                 7 * math.pi / 4)])
LENS = any_of(ring(0.42, 0.42, 0.27, 0.1), stroke(0.6, 0.6, 0.85, 0.85, 0.14))
SPEAKER = any_of(rect(0.15, 0.38, 0.32, 0.62), poly([(0.3, 0.38), (0.55, 0.15), (0.55, 0.85), (0.3, 0.62)]))
LOCKBODY = rect(0.22, 0.45, 0.78, 0.85)
BARS = [rect(0.15 + i * 0.2, 0.75 - h, 0.28 + i * 0.2, 0.8) for i, h in enumerate((0.3, 0.5, 0.2, 0.6))]


def icon_shape(name, index):
    direct = {
        "left": CHEVRON, "right": turned(CHEVRON, 2), "up": turned(CHEVRON, 1), "down": turned(CHEVRON, 3),
        "leftthin": THIN, "rightthin": turned(THIN, 2), "upthin": turned(THIN, 1), "downthin": turned(THIN, 3),
        "lefttriangle": TRI, "righttriangle": turned(TRI, 2), "uptriangle": turned(TRI, 1),
        "downtriangle": turned(TRI, 3), "add": PLUS, "delete": CROSS, "close": CROSS, "mul": CROSS,
        "cancel": CROSS, "minus": rect(0.15, 0.42, 0.85, 0.58), "minimize": rect(0.2, 0.7, 0.8, 0.82),
        "maximize": frame(0.18, 0.18, 0.82, 0.82, 0.1),
        "unmaximize": any_of(frame(0.3, 0.15, 0.85, 0.7, 0.09), frame(0.15, 0.3, 0.7, 0.85, 0.09)),
        "div": any_of(rect(0.15, 0.44, 0.85, 0.56), disc(0.5, 0.25, 0.08), disc(0.5, 0.75, 0.08)),
        "ok": TICK, "enable": TICK, "checkboxon": any_of(BOX, TICK), "checkboxoff": BOX,
        "checkboxgrayed": any_of(BOX, rect(0.3, 0.3, 0.7, 0.7)), "directory": FOLDER,
        "directoryup": any_of(FOLDER, lambda x, y: False), "download": DOWNARROW,
        "upload": lambda x, y: DOWNARROW(x, 1 - y), "import": DOWNARROW, "export": lambda x, y: DOWNARROW(x, 1 - y),
        "play": poly([(0.28, 0.18), (0.28, 0.82), (0.8, 0.5)]), "pause": any_of(rect(0.25, 0.2, 0.42, 0.8),
                                                                            rect(0.58, 0.2, 0.75, 0.8)),
        "stop": rect(0.22, 0.22, 0.78, 0.78), "record": disc(0.5, 0.5, 0.3),
        "start": any_of(poly([(0.3, 0.2), (0.3, 0.8), (0.78, 0.5)]), rect(0.18, 0.2, 0.26, 0.8)),
        "rewindleft": any_of(poly([(0.5, 0.2), (0.5, 0.8), (0.12, 0.5)]), poly([(0.88, 0.2), (0.88, 0.8), (0.5, 0.5)])),
        "rewindright": any_of(poly([(0.5, 0.2), (0.5, 0.8), (0.88, 0.5)]), poly([(0.12, 0.2), (0.12, 0.8), (0.5, 0.5)])),
        "nextsong": any_of(poly([(0.2, 0.2), (0.2, 0.8), (0.65, 0.5)]), rect(0.68, 0.2, 0.8, 0.8)),
        "prevsong": any_of(poly([(0.8, 0.2), (0.8, 0.8), (0.35, 0.5)]), rect(0.2, 0.2, 0.32, 0.8)),
        "starfull": STAR, "starempty": lambda x, y: STAR(x, y) and not STAR(0.5 + (x - 0.5) * 1.6, 0.53 + (y - 0.53) * 1.6),
        "heartfull": HEART, "heartempty": lambda x, y: HEART(x, y) and not HEART(0.5 + (x - 0.5) * 1.5, 0.5 + (y - 0.5) * 1.5),
        "settings": GEAR, "process": GEAR, "search": LENS, "zoomin": any_of(LENS, rect(0.3, 0.39, 0.54, 0.45), rect(0.39, 0.3, 0.45, 0.54)),
        "zoomout": any_of(LENS, rect(0.3, 0.39, 0.54, 0.45)), "zoomdefault": any_of(LENS, disc(0.42, 0.42, 0.06)),
        "sound": any_of(SPEAKER, arc(0.5, 0.5, 0.3, 0.08, -math.pi / 3, math.pi / 3)), "mute": any_of(SPEAKER, CROSS),
        "audio": any_of(SPEAKER, arc(0.5, 0.5, 0.38, 0.08, -math.pi / 3, math.pi / 3)),
        "lock": any_of(LOCKBODY, arc(0.5, 0.45, 0.22, 0.08, math.pi, 2 * math.pi)),
        "unlock": any_of(LOCKBODY, arc(0.65, 0.4, 0.2, 0.08, math.pi, 2 * math.pi)),
        "help": any_of(arc(0.5, 0.35, 0.2, 0.1, math.pi, 2.5 * math.pi), rect(0.45, 0.52, 0.55, 0.66), disc(0.5, 0.8, 0.07)),
        "list": any_of(*[rect(0.15, 0.2 + i * 0.25, 0.85, 0.3 + i * 0.25) for i in range(3)]),
        "menu": any_of(*[rect(0.15, 0.2 + i * 0.25, 0.85, 0.3 + i * 0.25) for i in range(3)]),
        "grid": any_of(frame(0.15, 0.15, 0.85, 0.85, 0.07), rect(0.47, 0.15, 0.53, 0.85), rect(0.15, 0.47, 0.85, 0.53)),
        "meters": any_of(*BARS), "eq": any_of(*BARS), "graph": any_of(stroke(0.15, 0.75, 0.4, 0.4, 0.1),
                                                                     stroke(0.4, 0.4, 0.6, 0.6, 0.1),
                                                                     stroke(0.6, 0.6, 0.85, 0.2, 0.1)),
        "clock": any_of(ring(0.5, 0.5, 0.38, 0.08), rect(0.46, 0.22, 0.54, 0.52), rect(0.46, 0.46, 0.72, 0.54)),
        "eye": any_of(ring(0.5, 0.5, 0.3, 0.07), disc(0.5, 0.5, 0.12)), "user": any_of(disc(0.5, 0.32, 0.17),
                                                                                       disc(0.5, 0.95, 0.38)),
        "bullet1": disc(0.5, 0.5, 0.16), "bullet2": ring(0.5, 0.5, 0.18, 0.07), "bullet3": rect(0.36, 0.36, 0.64, 0.64),
        "duplicate": any_of(frame(0.3, 0.15, 0.85, 0.7, 0.08), frame(0.15, 0.3, 0.7, 0.85, 0.08)),
        "clipboardcopy": any_of(frame(0.3, 0.15, 0.85, 0.7, 0.08), frame(0.15, 0.3, 0.7, 0.85, 0.08)),
        "swap": any_of(stroke(0.2, 0.35, 0.8, 0.35, 0.1), poly([(0.65, 0.2), (0.85, 0.35), (0.65, 0.5)]),
                       stroke(0.2, 0.65, 0.8, 0.65, 0.1), poly([(0.35, 0.5), (0.15, 0.65), (0.35, 0.8)])),
        "undo": any_of(arc(0.5, 0.55, 0.28, 0.1, math.pi, 2.2 * math.pi), poly([(0.1, 0.5), (0.34, 0.5), (0.22, 0.7)])),
        "redo": any_of(arc(0.5, 0.55, 0.28, 0.1, 0.8 * math.pi, 2 * math.pi), poly([(0.66, 0.5), (0.9, 0.5), (0.78, 0.7)])),
        "link": any_of(ring(0.36, 0.5, 0.2, 0.08), ring(0.64, 0.5, 0.2, 0.08)),
        "pin": any_of(disc(0.5, 0.35, 0.2), poly([(0.4, 0.45), (0.6, 0.45), (0.5, 0.9)])),
        "bell": any_of(poly([(0.25, 0.7), (0.32, 0.3), (0.5, 0.18), (0.68, 0.3), (0.75, 0.7)]), rect(0.18, 0.68, 0.82, 0.76),
                       disc(0.5, 0.84, 0.07)),
        "arrow": poly([(0.25, 0.12), (0.25, 0.8), (0.42, 0.64), (0.56, 0.88), (0.66, 0.82), (0.52, 0.6), (0.74, 0.58)]),
        "pencil": stroke(0.2, 0.8, 0.8, 0.2, 0.16), "signal": any_of(*[arc(0.2, 0.8, r, 0.08, 1.5 * math.pi, 2 * math.pi)
                                                                    for r in (0.3, 0.5, 0.7)]),
        "www": any_of(ring(0.5, 0.5, 0.38, 0.07), rect(0.12, 0.47, 0.88, 0.53), ring(0.5, 0.5, 0.18, 0.06)),
        "mail": any_of(frame(0.12, 0.25, 0.88, 0.75, 0.07), stroke(0.14, 0.28, 0.5, 0.55, 0.07), stroke(0.86, 0.28, 0.5, 0.55, 0.07)),
        # Those the preset bar and the editors show side by side: each its own picture.
        "randomize": any_of(frame(0.12, 0.12, 0.88, 0.88, 0.09), disc(0.32, 0.32, 0.09), disc(0.5, 0.5, 0.09),
                            disc(0.68, 0.68, 0.09)),
        "clipboardpaste": any_of(frame(0.18, 0.2, 0.82, 0.9, 0.09), rect(0.36, 0.1, 0.64, 0.3),
                                 rect(0.32, 0.5, 0.68, 0.58), rect(0.32, 0.68, 0.68, 0.76)),
        "presets": any_of(*[any_of(disc(0.22, 0.25 + i * 0.25, 0.08), rect(0.38, 0.2 + i * 0.25, 0.88, 0.3 + i * 0.25))
                            for i in range(3)]),
        "stepsequencer": any_of(*[rect(0.12 + i * 0.2, 0.85 - h, 0.27 + i * 0.2, 0.85)
                                  for i, h in enumerate((0.6, 0.25, 0.45, 0.15))], rect(0.1, 0.86, 0.9, 0.9)),
    }
    if name in direct:
        return direct[name]
    # The rest: a rounded tile with one of six marks, so that each reads apart.
    marks = [disc(0.5, 0.5, 0.14), rect(0.3, 0.44, 0.7, 0.56), PLUS, poly([(0.5, 0.3), (0.7, 0.68), (0.3, 0.68)]),
             ring(0.5, 0.5, 0.18, 0.07), poly([(0.5, 0.28), (0.72, 0.5), (0.5, 0.72), (0.28, 0.5)])]
    tile = frame(0.12, 0.12, 0.88, 0.88, 0.09)
    mark = marks[index % 6]
    inner = mark if index % 6 != 2 else (lambda x, y: PLUS(0.5 + (x - 0.5) * 1.8, 0.5 + (y - 0.5) * 1.8))
    return any_of(tile, inner)


def mask_bytes(c):
    data = bytes(round(v * 255) for v in c.cov)
    return b"MASK" + struct.pack("<iiii", c.w, c.h, 0, 0) + data


# ---- cursors -----------------------------------------------------------------------

HOTSPOTS = [(1, 1), (14, 22), (25, 22), (13, 19), (19, 1), (25, 18), (8, 0), (14, 5), (10, 0), (35, 33),
            (30, 18), (30, 23), (36, 16), (10, 0), (1, 1), (1, 1)]
CW = 56


def cursor_picture(i):
    # Each cursor is a white shape with a black rim one pixel wide around it.
    c = Canvas(CW, CW)
    u = 1 / CW
    black, white = (0, 0, 0, 255), (255, 255, 255, 255)
    hx, hy = (HOTSPOTS[i][0] + 0.5) * u, (HOTSPOTS[i][1] + 0.5) * u

    def P(*pts):  # pixel offsets from the hotspot
        return poly([(hx + x * u, hy + y * u) for x, y in pts])

    def R(x0, y0, x1, y1):
        return rect(hx + x0 * u, hy + y0 * u, hx + x1 * u, hy + y1 * u)

    def S(x0, y0, x1, y1, t):
        return stroke(hx + x0 * u, hy + y0 * u, hx + x1 * u, hy + y1 * u, t * u)

    arrow = P((0, 0), (0, 19), (5, 15), (8, 22), (11, 21), (8, 14), (14, 14))
    details = []
    if i in (0, 14, 15):
        shape = arrow
    elif i == 13:  # hollow: the arrow's rim only
        shape = arrow
        details = [(P((2.5, 6), (2.5, 14.5), (5.5, 11.5), (8, 17), (9, 16.5), (6.5, 11), (10, 11)), (0, 0, 0, 0))]
    elif i == 1:  # waiting: an hourglass about the hotspot
        shape = P((-9, -12), (9, -12), (1.5, 0), (9, 12), (-9, 12), (-1.5, 0))
        details = [(P((-5, 8), (5, 8), (0, 2)), black), (R(-10, -14, 10, -12), black), (R(-10, 12, 10, 14), black)]
    elif i == 2:  # cross
        shape = any_of(R(-1, -14, 1, 14), R(-14, -1, 14, 1))
    elif i == 3:  # text beam
        shape = any_of(R(-1, -13, 1, 13), R(-5, -14, 5, -12), R(-5, 12, 5, 14))
    elif i == 4:  # link: a pointing hand, fingertip at the hotspot
        shape = any_of(rounded(hx - 2.5 * u, hy, hx + 2.5 * u, hy + 16 * u, 2.4 * u),
                       rounded(hx - 3 * u, hy + 10 * u, hx + 15 * u, hy + 26 * u, 4 * u),
                       *[disc(hx + (5.5 + 4 * k) * u, hy + 11.5 * u, 2.2 * u) for k in range(3)])
        details = [(R(3.2 + 4 * k, 11, 3.8 + 4 * k, 16), black) for k in range(3)]
    elif i == 5:  # not allowed
        shape = disc(hx, hy, 13 * u)
        details = [(ring(hx, hy, 11 * u, 3 * u), (200, 30, 30, 255)), (S(-7, 7, 7, -7, 3), (200, 30, 30, 255))]
    elif i == 6:  # pen, tip at the hotspot
        shape = P((0, 0), (9, 3), (30, 24), (25, 29), (3, 9))
        details = [(P((0, 0), (5, 1.6), (1.6, 5)), black)]
    elif i == 7:  # eraser
        shape = R(-8, -5, 8, 19)
        details = [(R(-8, 11, 8, 19), (230, 120, 140, 255))]
    elif i == 8:  # selection: an arrow with a dotted box
        shape = arrow
        details = [(R(16 + 4 * k, 24, 18 + 4 * k, 26), black) for k in range(5)]
    else:  # move and the sizes: arrows about the hotspot
        horizontal, vertical = {9: (True, True), 10: (True, True), 11: (False, True), 12: (True, False)}[i]
        parts = []
        if horizontal:
            parts += [R(-12, -1.5, 12, 1.5), P((-16, 0), (-10, -6), (-10, 6)), P((16, 0), (10, -6), (10, 6))]
        if vertical:
            parts += [R(-1.5, -12, 1.5, 12), P((0, -16), (-6, -10), (6, -10)), P((0, 16), (-6, 10), (6, 10))]
        shape = any_of(*parts)
        if i == 10:  # size: a small frame in the middle
            details = [(R(-4, -4, 4, 4), black), (R(-2.5, -2.5, 2.5, 2.5), white)]
    rim = lambda x, y: any(shape(x + dx * u, y + dy * u) for dx in (-1.2, 0, 1.2) for dy in (-1.2, 0, 1.2))
    c.shade(rim, black)
    c.shade(shape, white)
    for f, colour in details:
        if colour[3] == 0:  # cut out
            for py in range(c.h):
                for px in range(c.w):
                    if f((px + 0.5) * u, (py + 0.5) * u):
                        c.rgba[py * c.w + px] = (0, 0, 0, 0)
        else:
            c.shade(f, colour)
    return c


def tga_bytes(c):
    head = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + struct.pack("<HH", c.w, c.h) + bytes([32, 0x28])
    body = bytearray()
    for r, g, b, a in c.rgba:
        body += bytes([b, g, r, a])
    return head + bytes(body)


# ---- the built-in style's pictures ---------------------------------------------------


def picture(w, h, draw):
    c = Canvas(w, h)
    draw(c)
    return c


def rounded(x0, y0, x1, y1, r):
    return lambda x, y: rect(x0 + r, y0, x1 - r, y1)(x, y) or rect(x0, y0 + r, x1, y1 - r)(x, y) or any(
        disc(cx, cy, r)(x, y) for cx in (x0 + r, x1 - r) for cy in (y0 + r, y1 - r))


GREY = lambda v, a=255: (v, v, v, a)


def in_pixels(w, h, f, across=False):
    # f in the pixels of a vertical picture w x h; across: the same turned to lie along x
    if across:
        return lambda x, y: f(y * w, x * h)
    return lambda x, y: f(x * w, y * h)


def scroll_track(c, across=False):
    w, h = (c.h, c.w) if across else (c.w, c.h)
    end = 28  # the arrow areas: 14 pixels at scale 1
    groove = lambda x, y: rounded(2, 2, w - 2, h - 2, 9)(x, y)
    c.shade(in_pixels(w, h, groove, across), GREY(30, 150))
    up = poly([(w / 2, end / 2 - 5), (w / 2 - 5.5, end / 2 + 3), (w / 2 + 5.5, end / 2 + 3)])
    down = poly([(w / 2, h - end / 2 + 5), (w / 2 - 5.5, h - end / 2 - 3), (w / 2 + 5.5, h - end / 2 - 3)])
    c.shade(in_pixels(w, h, any_of(up, down), across), GREY(185))


def scroll_thumb(c, across=False):
    w, h = (c.h, c.w) if across else (c.w, c.h)
    c.shade(in_pixels(w, h, rounded(4, 2, w - 4, h - 2, 8), across), GREY(95))
    c.shade(in_pixels(w, h, rounded(6, 4, w - 6, h - 4, 6), across), GREY(175))

STYLE_PICTURES = {
    # Frames and faces are grey ramps; the definition colourises them toward the main colours.
    "frame": lambda: picture(16, 16, lambda c: (c.shade(rounded(0, 0, 1, 1, 0.25), GREY(150)),
                                                 c.shade(rounded(0.1, 0.1, 0.9, 0.9, 0.18), GREY(200)))),
    "panel": lambda: picture(16, 16, lambda c: (c.shade(rounded(0, 0, 1, 1, 0.2), GREY(120)),
                                                 c.shade(rounded(0.08, 0.08, 0.92, 0.92, 0.14), GREY(175)))),
    "caption": lambda: picture(16, 16, lambda c: c.shade(rect(0, 0, 1, 1), GREY(110))),
    "button": lambda: picture(16, 16, lambda c: (c.shade(rounded(0, 0, 1, 1, 0.3), GREY(90)),
                                                  c.shade(rounded(0.07, 0.07, 0.93, 0.93, 0.25), GREY(215)))),
    "buttonhl": lambda: picture(16, 16, lambda c: (c.shade(rounded(0, 0, 1, 1, 0.3), GREY(90)),
                                                    c.shade(rounded(0.07, 0.07, 0.93, 0.93, 0.25), GREY(245)))),
    "buttondown": lambda: picture(16, 16, lambda c: (c.shade(rounded(0, 0, 1, 1, 0.3), GREY(70)),
                                                      c.shade(rounded(0.07, 0.07, 0.93, 0.93, 0.25), GREY(170)))),
    "edit": lambda: picture(12, 12, lambda c: (c.shade(rect(0, 0, 1, 1), GREY(100)),
                                                c.shade(rect(0.09, 0.09, 0.91, 0.91), GREY(235)))),
    # Dark inside: the check mark is drawn over it in the light text colour.
    "box": lambda: picture(13, 13, lambda c: (c.shade(rounded(0, 0, 1, 1, 0.2), GREY(120)),
                                               c.shade(rounded(0.1, 0.1, 0.9, 0.9, 0.15), GREY(48)))),
    "mark": lambda: picture(13, 13, lambda c: c.shade(TICK, GREY(40))),
    "dot": lambda: picture(13, 13, lambda c: c.shade(disc(0.5, 0.5, 0.22), GREY(40))),
    "track": lambda: picture(32, 8, lambda c: (c.shade(rounded(0, 0.2, 1, 0.8, 0.2), GREY(110)),
                                                c.shade(rounded(0.03, 0.32, 0.97, 0.68, 0.12), GREY(160)))),
    "fill": lambda: picture(32, 8, lambda c: c.shade(rounded(0, 0.3, 1, 0.7, 0.15), GREY(230))),
    # Scroll bars, drawn twice as large and read with Oversampling="2" so that they stay
    # sharp at any scale: the track's ends (its corners, as long as the arrow areas) carry
    # the arrows, its middle stretches; the thumb is a pill inside the groove.
    "vtrack": lambda: picture(24, 80, scroll_track),
    "htrack": lambda: picture(80, 24, lambda c: scroll_track(c, True)),
    "vthumb": lambda: picture(24, 40, scroll_thumb),
    "hthumb": lambda: picture(40, 24, lambda c: scroll_thumb(c, True)),
    "knob": lambda: picture(32, 32, lambda c: (c.shade(disc(0.5, 0.5, 0.48), GREY(70)),
                                                c.shade(disc(0.5, 0.5, 0.42), GREY(190)),
                                                c.shade(rect(0.47, 0.1, 0.53, 0.45), GREY(40)))),
    "arc": lambda: picture(32, 32, lambda c: c.shade(ring(0.5, 0.5, 0.5, 0.06), GREY(230))),
    "tab": lambda: picture(16, 16, lambda c: (c.shade(rounded(0, 0, 1, 1.3, 0.25), GREY(110)),
                                               c.shade(rounded(0.07, 0.07, 0.93, 1.3, 0.2), GREY(80)))),
    # Dark enough under the light tab captions to read them, the chosen one lighter.
    "tabon": lambda: picture(16, 16, lambda c: (c.shade(rounded(0, 0, 1, 1.3, 0.25), GREY(110)),
                                                 c.shade(rounded(0.07, 0.07, 0.93, 1.3, 0.2), GREY(130)))),
    "select": lambda: picture(8, 8, lambda c: c.shade(rect(0, 0, 1, 1), GREY(255, 110))),
    "split": lambda: picture(6, 16, lambda c: (c.shade(rect(0, 0, 1, 1), GREY(140)),
                                                c.shade(rect(0.34, 0.3, 0.66, 0.7), GREY(90)))),
    # The message bitmaps: a disc with a sign.
    "bitmapyes": lambda: picture(48, 48, lambda c: (c.shade(disc(0.5, 0.5, 0.46), (60, 160, 70, 255)),
                                                    c.shade(TICK, GREY(255)))),
    "bitmapno": lambda: picture(48, 48, lambda c: (c.shade(disc(0.5, 0.5, 0.46), (190, 50, 50, 255)),
                                                   c.shade(CROSS, GREY(255)))),
    "bitmapnotice": lambda: picture(48, 48, lambda c: (c.shade(disc(0.5, 0.5, 0.46), (50, 110, 190, 255)),
                                                       c.shade(any_of(disc(0.5, 0.27, 0.07), rect(0.44, 0.4, 0.56, 0.78)), GREY(255)))),
    "bitmapquestion": lambda: picture(48, 48, lambda c: (c.shade(disc(0.5, 0.5, 0.46), (50, 110, 190, 255)),
                                                         c.shade(icon_shape("help", 30), GREY(255)))),
    "bitmapexclamation": lambda: picture(48, 48, lambda c: (c.shade(poly([(0.5, 0.06), (0.96, 0.9), (0.04, 0.9)]), (220, 160, 30, 255)),
                                                            c.shade(any_of(rect(0.45, 0.32, 0.55, 0.65), disc(0.5, 0.76, 0.06)), GREY(20)))),
}

MASKS = {
    "checkon": lambda: any_of(BOX, TICK),
    "checkoff": lambda: BOX,
    "checkgrayed": lambda: any_of(BOX, rect(0.32, 0.32, 0.68, 0.68)),
}

DEFINITION = """<?xml version="1.0" encoding="UTF-8"?>
<!-- The program's own style, drawn by tools/styles/make_builtin_style.py. Its grey
     pictures take the main colours through the colourise rules. -->
<style MainColor0="2B2E33" MainColor1="3C4149" MainColor2="E6E6E6" MainColor3="E08A2E" MainColor4="101215C0"
       NoColor2ForTextAndShapes="0" EnableUpperCase="1" DefaultListBoxItemHeight="16" DefaultTreeItemHeight="16">
  <fonts>
    <normal height="13"><face name="Roboto"/><face name="DejaVu Sans"/></normal>
    <bold height="13"><face name="Roboto" bold="1"/><face name="DejaVu Sans" bold="1"/></bold>
    <italic height="13"><face name="Roboto" italic="1"/><face name="DejaVu Sans" italic="1"/></italic>
    <small height="11"><face name="Roboto"/><face name="DejaVu Sans"/></small>
    <large1 height="15"><face name="Roboto"/><face name="DejaVu Sans"/></large1>
    <large2 height="18"><face name="Roboto" bold="1"/><face name="DejaVu Sans" bold="1"/></large2>
    <large3 height="22"><face name="Roboto" bold="1"/><face name="DejaVu Sans" bold="1"/></large3>
    <large4 height="26"><face name="Roboto" bold="1"/><face name="DejaVu Sans" bold="1"/></large4>
  </fonts>
  <colors red="E04848" green="48C060" blue="8CB4F0" disabledalpha="0.45" focusedalpha="1" highlightedalpha="1" clickedalpha="1"/>
  <contentrendering><button textshadowalpha="60"/><captionbutton textshadowalpha="60"/></contentrendering>
  <window>
    <image borderx="4" bordery="4" deflayoutborderx="4" deflayoutbordery="4" changecolortomain0="255">
      <normal><image id="panel" hcorner="5" vcorner="5"/></normal>
    </image>
    <smallcaption captionheight="18" captionfont="small" changecolortomain1="255"><normal><image id="caption" hcorner="2" vcorner="2"/></normal></smallcaption>
    <normalcaption captionheight="24" captionfont="bold" changecolortomain1="255"><normal><image id="caption" hcorner="2" vcorner="2"/></normal></normalcaption>
    <largecaption captionheight="30" captionfont="large1" changecolortomain1="255"><normal><image id="caption" hcorner="2" vcorner="2"/></normal></largecaption>
  </window>
  <panel><image borderx="3" bordery="3" changecolortomain0="255"><normal><image id="panel" hcorner="5" vcorner="5"/></normal></image>
    <normalcaption captionheight="20" captionfont="bold" changecolortomain1="255"><normal><image id="caption" hcorner="2" vcorner="2"/></normal></normalcaption>
  </panel>
  <control><image borderx="3" bordery="3" changecolortomain1="255"><normal><image id="frame" hcorner="5" vcorner="5"/></normal></image>
    <smallcaption captionheight="18" captionfont="small" changecolortomain1="255"><normal><image id="caption" hcorner="2" vcorner="2"/></normal></smallcaption>
    <normalcaption captionheight="20" captionfont="bold" changecolortomain1="255"><normal><image id="caption" hcorner="2" vcorner="2"/></normal></normalcaption>
  </control>
  <display><image borderx="3" bordery="3" changecolortomain0="200"><normal changecolorbycolorize="48"><image id="edit" hcorner="2" vcorner="2"/></normal></image></display>
  <edit><image borderx="3" bordery="3" changecolortomain0="220"><normal changecolorbycolorize="48"><image id="edit" hcorner="2" vcorner="2"/></normal>
    <focused changecolorbycolorize="48"><image id="edit" hcorner="2" vcorner="2" changecolortomain3="50"/></focused></image>
    <smallcaption captionheight="18" captionfont="small" changecolortomain1="255"><normal><image id="caption" hcorner="2" vcorner="2"/></normal></smallcaption>
    <normalcaption captionheight="20" captionfont="bold" changecolortomain1="255"><normal><image id="caption" hcorner="2" vcorner="2"/></normal></normalcaption>
  </edit>
  <menu><image borderx="2" bordery="2" changecolortomain1="255"><normal><image id="frame" hcorner="5" vcorner="5"/></normal></image>
    <selector><normal><image id="select" changecolortomain3="255"/></normal></selector>
    <selecteditem><normal><image id="select" changecolortomain3="255"/></normal></selecteditem>
  </menu>
  <button><image borderx="4" bordery="3" changecolortomain1="230" deflayoutborderx="2" deflayoutbordery="2">
      <normal><image id="button" hcorner="5" vcorner="5"/></normal>
      <hl><image id="buttonhl" hcorner="5" vcorner="5"/></hl>
      <focused><image id="buttonhl" hcorner="5" vcorner="5" changecolortomain3="90"/></focused>
      <clicked><image id="buttondown" hcorner="5" vcorner="5"/></clicked>
      <disabled alpha="110"><image id="button" hcorner="5" vcorner="5"/></disabled>
    </image>
    <contentmovex>1</contentmovex>
  </button>
  <captionbutton contentmovex="1" contentmovey="1"><image borderx="2" bordery="2" changecolortomain1="255">
      <normal><image id="button" hcorner="5" vcorner="5"/></normal><hl><image id="buttonhl" hcorner="5" vcorner="5"/></hl></image></captionbutton>
  <checkbox contentspace="4"><image borderx="1" bordery="1"/>
    <on><normal><image id="box"/><image id="mark" changecolortomain3="255"/></normal>
      <focused><image id="box" changecolortomain3="255"/><image id="mark" changecolortomain3="255"/></focused></on>
    <off><normal><image id="box"/></normal><focused><image id="box" changecolortomain3="255"/></focused></off>
    <grayed><normal><image id="box"/><image id="dot"/></normal>
      <focused><image id="box" changecolortomain3="255"/><image id="dot"/></focused></grayed>
  </checkbox>
  <radiobutton contentspace="4"><image borderx="1" bordery="1"/>
    <on><normal><image id="box"/><image id="dot" changecolortomain3="255"/></normal>
      <focused><image id="box" changecolortomain3="255"/><image id="dot" changecolortomain3="255"/></focused></on>
    <off><normal><image id="box"/></normal><focused><image id="box" changecolortomain3="255"/></focused></off>
  </radiobutton>
  <tracker bordersize="2" enablevaluebutton="0"><image borderx="4" bordery="2"><normal><image id="track" hcorner="5" vcorner="3"/></normal>
      <focused><image id="track" hcorner="5" vcorner="3" changecolortomain3="120"/></focused></image>
    <selector><normal><image id="fill" hcorner="5" vcorner="3" changecolortomain3="255"/></normal></selector></tracker>
  <progressbar><image borderx="3" bordery="2"><normal><image id="track" hcorner="5" vcorner="3"/></normal></image>
    <selector><normal><image id="fill" hcorner="5" vcorner="3" changecolortomain3="255"/></normal></selector></progressbar>
  <knob hasarc="1" enablerotation="1" enablevaluebutton="1"><image><normal><image id="knob"/></normal><focused><image id="knob" changecolortomain3="120"/></focused></image>
    <imagearc><normal><image id="arc" changecolortomain3="255"/></normal></imagearc></knob>
  <rotator enablerotation="1"><image><normal><image id="knob"/></normal><focused><image id="knob" changecolortomain3="120"/></focused></image></rotator>
  <hscrollbar arrowsize="14" scrollbarsize="12"><image borderx="1" bordery="1"><normal><image id="htrack" Oversampling="2" hcorner="28" vcorner="10"/></normal></image>
    <locator><normal><image id="hthumb" Oversampling="2" hcorner="12" vcorner="10"/></normal><hl><image id="hthumb" Oversampling="2" hcorner="12" vcorner="10" changecolortomain3="120"/></hl></locator></hscrollbar>
  <vscrollbar arrowsize="14" scrollbarsize="12"><image borderx="1" bordery="1"><normal><image id="vtrack" Oversampling="2" hcorner="10" vcorner="28"/></normal></image>
    <locator><normal><image id="vthumb" Oversampling="2" hcorner="10" vcorner="12"/></normal><hl><image id="vthumb" Oversampling="2" hcorner="10" vcorner="12" changecolortomain3="120"/></hl></locator></vscrollbar>
  <tabset><image borderx="2" bordery="2" changecolortomain1="255"><normal><image id="frame" hcorner="5" vcorner="5"/></normal></image>
    <item borderx="6" bordery="3"><normal><image id="tab" hcorner="5" vcorner="5"/></normal></item>
    <selecteditem borderx="6" bordery="3"><normal><image id="tabon" hcorner="5" vcorner="5"/></normal>
      <focused><image id="tabon" hcorner="5" vcorner="5" changecolortomain3="90"/></focused></selecteditem></tabset>
  <menubar><image borderx="2" bordery="2" changecolortomain1="255"><normal><image id="caption"/></normal></image>
    <item/><selecteditem><normal><image id="select" changecolortomain3="255"/></normal></selecteditem></menubar>
  <controlcheckbox iconon="checkon" iconoff="checkoff" icongrayed="checkgrayed" alpha="230"/>
  <listcontrol><selecteditem><normal><image id="select" changecolortomain3="255"/></normal></selecteditem></listcontrol>
  <treecontrol parentcrossoffset="3"/>
  <splitter><vimage><normal><image id="split"/></normal></vimage><himage><normal><image id="split"/></normal></himage></splitter>
</style>
"""

# ---- writing -------------------------------------------------------------------------


def c_array(name, data):
    body = ",".join(str(b) for b in data)
    return f"const uint8_t {name}[] = {{{body}}};\n"


def write_images(preview):
    small, large, cursors = [], [], []
    for i, name in enumerate(ICON_NAMES):
        shape = icon_shape(name, i)
        for size, out in ((16, small), (32, large)):
            c = Canvas(size, size)
            c.shade(shape)
            out.append(c)
    for i in range(16):
        cursors.append(cursor_picture(14 if i == 15 else i))
    lines = ["// Generated by tools/styles/make_builtin_style.py from plain shapes; do not edit.\n",
             "#include \"gui/styles/base_style.h\"\n\nnamespace {\n"]
    for tag, icons in (("s", small), ("l", large)):
        for i, c in enumerate(icons):
            lines.append(c_array(f"k{tag}{i}", zlib.compress(mask_bytes(c), 9)))
    for i, c in enumerate(cursors):
        lines.append(c_array(f"kc{i}", zlib.compress(tga_bytes(c), 9)))
    lines.append("}  // namespace\n\n")
    for tag, table in (("s", "g_smallStdIcons"), ("l", "g_largeStdIcons")):
        lines.append(f"const ZStyleImageData {table}[kStdIconCount] = {{\n")
        lines += [f"    {{int32_t(sizeof k{tag}{i}), k{tag}{i}}},\n" for i in range(138)]
        lines.append("};\n")
    lines.append("const ZStyleCursorData g_stdCursors[kStdCursorCount] = {\n")
    lines += [f"    {{{x}, {y}, int32_t(sizeof kc{i}), kc{i}}},\n" for i, (x, y) in enumerate(HOTSPOTS)]
    lines.append("};\n")
    with open(os.path.join(ROOT, "gui/styles/std_images.cpp"), "w") as f:
        f.writelines(lines)
    if preview:
        sheet(os.path.join(preview, "icons_small.png"), small, 12, lambda c, i: (0, 0, 0, round(c.cov[i] * 255)))
        sheet(os.path.join(preview, "icons_large.png"), large, 12, lambda c, i: (0, 0, 0, round(c.cov[i] * 255)))
        sheet(os.path.join(preview, "cursors.png"), cursors, 8, lambda c, i: c.rgba[i], hot=HOTSPOTS)


def write_style(preview):
    folder = os.path.join(ROOT, "program/zstyle")
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    with open(os.path.join(folder, "definition.xml"), "w") as f:
        f.write(DEFINITION)
    pics = []
    for name, make in STYLE_PICTURES.items():
        c = make()
        pics.append(c)
        with open(os.path.join(folder, name + ".tga"), "wb") as f:
            f.write(tga_bytes(c))
    for name, make in MASKS.items():
        c = Canvas(13, 13)
        c.shade(make())
        with open(os.path.join(folder, name + ".mask"), "wb") as f:
            f.write(mask_bytes(c))
    if preview:
        sheet(os.path.join(preview, "style_pictures.png"), pics, 8, lambda c, i: c.rgba[i])


def sheet(path, canvases, per_row, colour, hot=None):
    # A contact sheet on a light checker, each picture magnified 4 times.
    z = 4
    cw = max(c.w for c in canvases) * z + 8
    ch = max(c.h for c in canvases) * z + 8
    rows = (len(canvases) + per_row - 1) // per_row
    W, H = per_row * cw, rows * ch
    px = bytearray()
    for y in range(H):
        px.append(0)
        for x in range(W):
            k = (y // ch) * per_row + x // cw
            bg = 235 if ((x // 8) + (y // 8)) % 2 else 215
            out = (bg, bg, bg)
            if k < len(canvases):
                c = canvases[k]
                lx, ly = (x % cw - 4) // z, (y % ch - 4) // z
                if 0 <= lx < c.w and 0 <= ly < c.h:
                    r, g, b, a = colour(c, ly * c.w + lx)
                    out = tuple(round((s * a + d * (255 - a)) / 255) for s, d in zip((r, g, b), out))
                    if hot and (lx, ly) == hot[k]:
                        out = (255, 0, 0)
            px += bytes(out)
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(bytes(px), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    preview = None
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        preview = sys.argv[2]
        os.makedirs(preview, exist_ok=True)
    write_images(preview)
    write_style(preview)
