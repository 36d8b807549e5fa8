#!/usr/bin/env python3
"""Fails when a program carries a Debian library's own code instead of linking it shared.

Usage: check_shared_libraries.py [--module MODULE LIBRARIES PROGRAM... --]... BINARY...

A library linked from its archive leaves its C functions defined in the binary's
symbol table; linked shared, they are only referenced (undefined). Our own code is
C++ (mangled names), so a defined unmangled name with one of these libraries'
prefixes is theirs.

With --module, the LIBRARIES (comma-separated names, as "libX11.so") are the
module's alone: the PROGRAMs (up to "--") need none of them, the module needs each,
and every symbol the module takes from outside its libraries is one each program
exports (else it would not open).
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


def needed(binary):
    out = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"readelf {binary}: {out.stderr.strip()}")
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out.stdout)


def dynamic_symbols(binary, kind):
    out = subprocess.run(["nm", "-D", kind, binary], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"nm {binary}: {out.stderr.strip()}")
    return [(line.split()[-2], line.split()[-1].split("@")[0]) for line in out.stdout.splitlines() if line.split()]


def library_paths(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True)
    # The dynamic loader's line has no arrow.
    return re.findall(r"^\s*(?:\S+\s+=>\s+)?(/\S+)", out.stdout, re.M)


def check_module(module, libraries, programs):
    status = 0
    theirs = needed(module)
    for lib in libraries:
        if not any(name.startswith(lib) for name in theirs):
            print(f"{module}: {lib} not among its libraries", file=sys.stderr)
            status = 1
    provided = set()
    for path in library_paths(module):
        provided.update(name for _, name in dynamic_symbols(path, "--defined-only"))
    wanted = {name for kind, name in dynamic_symbols(module, "--undefined-only") if kind == "U"} - provided
    for program in programs:
        mapped = [name for name in needed(program) if any(name.startswith(lib) for lib in libraries)]
        if mapped:
            print(f"{program}: needs {', '.join(mapped)} (the module's)", file=sys.stderr)
            status = 1
        exported = {name for _, name in dynamic_symbols(program, "--defined-only")}
        missing = sorted(wanted - exported)
        if missing:
            print(f"{program}: does not export {len(missing)} symbols the module takes, e.g. {', '.join(missing[:3])}",
                  file=sys.stderr)
            status = 1
    return status


def main():
    status = 0
    args = sys.argv[1:]
    modules, binaries = [], []
    while args[:1] == ["--module"]:
        module, libraries, programs = args[1], args[2].split(","), []
        args = args[3:]
        while args and args[0] != "--":
            programs.append(args.pop(0))
        args = args[1:]
        status |= check_module(module, libraries, programs)
        modules.append(module)
        binaries += [b for b in [module, *programs] if b not in binaries]
    binaries += args
    for binary in binaries:
        symbols = defined_symbols(binary)
        # A stripped binary would pass for want of a symbol table.
        if not symbols or (binary not in modules and "main" not in symbols):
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
