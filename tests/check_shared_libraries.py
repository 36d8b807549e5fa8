#!/usr/bin/env python3
"""Fails when a program carries a Debian library's own code instead of linking it shared.

Usage: check_shared_libraries.py BINARY...

A library linked from its archive leaves its C functions defined in the binary's
symbol table; linked shared, they are only referenced (undefined). Our own code is
C++ (mangled names), so a defined unmangled name with one of these libraries'
prefixes is theirs.
"""
import re
import subprocess
import sys

LIBRARIES = {
    "libpng": r"png_",
    "libjpeg": r"jpeg_|jinit_",
    "libtiff": r"_?TIFF",
    "libwebp": r"WebP|SharpYuv",
    "libLerc": r"lerc_",
    "libjbig": r"jbg_|jbg85_",
    "libdeflate": r"libdeflate_",
    "liblzma": r"lzma_",
    "giflib": r"[DE]Gif|Gif[A-Z]",
    "FreeType": r"FT_|FTC_",
    "fontconfig": r"Fc[A-Z]",
    "expat": r"XML_",
    "libFLAC": r"FLAC__",
    "libogg": r"ogg_|oggpack_",
    "libmad": r"mad_",
    "GLEW": r"__glew|glew[A-Z]",
    "GLU": r"glu[A-Z]",
}
PATTERN = re.compile("^(?:" + "|".join(f"(?P<g{i}>{p})" for i, p in enumerate(LIBRARIES.values())) + ")")
NAMES = list(LIBRARIES)


def defined_symbols(binary):
    out = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"nm {binary}: {out.stderr.strip()}")
    return [line.split()[-1] for line in out.stdout.splitlines() if len(line.split()) == 3]


def main():
    status = 0
    for binary in sys.argv[1:]:
        symbols = defined_symbols(binary)
        # A stripped binary would pass for want of a symbol table.
        if "main" not in symbols:
            print(f"{binary}: no symbol table to check", file=sys.stderr)
            status = 1
            continue
        found = {}
        for name in symbols:
            m = PATTERN.match(name)
            if m:
                library = NAMES[int(m.lastgroup[1:])]
                found.setdefault(library, []).append(name)
        for library, names in sorted(found.items()):
            print(f"{binary}: {library} defined inside ({len(names)} functions, e.g. {', '.join(sorted(names)[:3])})",
                  file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
