#!/usr/bin/env python3
# Writes the seeds of the font fuzz target: tiny TrueType fonts (one square glyph
# for 'A', family "Tiny Seed"), one without a family name, a cut one and no font.
# Usage: fuzz/make_font_seeds.py fuzz/corpus/font
import struct, sys

def table_checksum(data):
    data += b"\0" * ((4 - len(data) % 4) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF

def glyph_square():
    # one contour, 4 on-curve points
    header = struct.pack(">hhhhh", 1, 100, 0, 500, 700)
    end_pts = struct.pack(">H", 3)
    instr = struct.pack(">H", 0)
    flags = bytes([0x01] * 4)
    xs = struct.pack(">hhhh", 100, 400, 0, -400)
    ys = struct.pack(">hhhh", 0, 0, 700, 0)
    return header + end_pts + instr + flags + xs + ys

def build(family=b"Tiny Seed", style=b"Regular"):
    glyf0 = b""
    glyf1 = glyph_square()
    glyf1 += b"\0" * (len(glyf1) % 2)
    glyf = glyf0 + glyf1
    loca = struct.pack(">HHH", 0, len(glyf0) // 2, len(glyf) // 2)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                       0, 0, 500, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 500, 1, 0, 0, 0, 0, 0, 0, 0, 2)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = struct.pack(">HhHh", 500, 0, 600, 100)
    # cmap format 4 mapping 'A' (65) to glyph 1
    seg = struct.pack(">HHHHHHHH", 4, 2 * 8 + 16, 0, 4, 4, 1, 0, 0)  # placeholder header fields fixed below
    end_codes = struct.pack(">HH", 65, 0xFFFF)
    start_codes = struct.pack(">HH", 65, 0xFFFF)
    deltas = struct.pack(">hh", 1 - 65, 1)
    offsets = struct.pack(">HH", 0, 0)
    body = end_codes + b"\0\0" + start_codes + deltas + offsets
    length = 14 + len(body)
    sub = struct.pack(">HHHHHHH", 4, length, 0, 4, 4, 1, 0) + body
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    def name_record(nid, text):
        return nid, text.decode().encode("utf-16-be")
    names = [name_record(1, family), name_record(2, style), name_record(4, family + b" " + style)]
    strings = b""
    recs = b""
    for nid, s in names:
        recs += struct.pack(">HHHHHH", 3, 1, 0x409, nid, len(s), len(strings))
        strings += s
    name = struct.pack(">HHH", 0, len(names), 6 + 12 * len(names)) + recs + strings
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, 0, 0, 0, 0, 0, 0, 0)
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"loca": loca,
              b"maxp": maxp, b"name": name, b"post": post}
    tags = sorted(tables)
    n = len(tags)
    out = struct.pack(">IHHHH", 0x00010000, n, 128, 3, n * 16 - 128)
    offset = 12 + 16 * n
    dir_ = b""
    data = b""
    for t in tags:
        d = tables[t]
        dir_ += struct.pack(">4sIII", t, table_checksum(d), offset + len(data), len(d))
        data += d + b"\0" * ((4 - len(d) % 4) % 4)
    return out + dir_ + data

if __name__ == "__main__":
    folder = sys.argv[1]
    open(folder + "/tiny_regular.ttf", "wb").write(build())
    open(folder + "/tiny_bold_italic.ttf", "wb").write(build(style=b"Bold Italic"))
    open(folder + "/no_family.ttf", "wb").write(build(family=b"", style=b""))
    full = build()
    open(folder + "/truncated.ttf", "wb").write(full[:200])
    open(folder + "/not_a_font.bin", "wb").write(b"OTTO\0\0\0\0 just some bytes")
