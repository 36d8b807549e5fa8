#!/usr/bin/env python3
"""Writes what an executable must carry and export for a module it opens.

Usage: module_symbols.py MODULE DYNAMIC_LIST EXTERN_SCRIPT STAMP

The module is linked only against Debian's libraries; its references to our code
resolve to the executable's symbols when it is opened. DYNAMIC_LIST (for
-Wl,--dynamic-list) exports them, and also the module's vague-linkage objects (the
static locals of inline functions, template statics, vtables, type information), so
that the module shares the executable's copy instead of making a second one.
EXTERN_SCRIPT (a linker script given among the inputs) pulls the module's needs out
of our static archives, also those the executable itself does not call. STAMP is
touched at every run; the lists are rewritten only when they change.
"""
import os
import re
import subprocess
import sys


def nm(args, path):
    out = subprocess.run(["nm", "-D", *args, path], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"nm {path}: {out.stderr.strip()}")
    rows = []
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            rows.append((parts[-2], parts[-1].split("@")[0]))
    return rows


def needed_libraries(module):
    out = subprocess.run(["ldd", module], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"ldd {module}: {out.stderr.strip()}")
    paths = []
    for line in out.stdout.splitlines():
        m = re.search(r"=>\s+(/\S+)", line) or re.match(r"\s*(/\S+)", line)
        if m and os.path.exists(m.group(1)):
            paths.append(m.group(1))
    return paths


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    module, dynamic_list, extern_script, stamp = sys.argv[1:]
    system = set()
    for lib in needed_libraries(module):
        system.update(name for kind, name in nm(["--defined-only"], lib))
    # Strong references that no Debian library answers are ours.
    ours = sorted({name for kind, name in nm(["--undefined-only"], module) if kind == "U" and name not in system})
    # Weak objects (V) and unique globals (u) the module defines.
    shared = sorted({name for kind, name in nm(["--defined-only"], module) if kind in ("V", "u")})
    write_if_changed(dynamic_list, "{\n" + "".join(f"  {name};\n" for name in sorted(set(ours) | set(shared))) + "};\n")
    write_if_changed(extern_script, "EXTERN(\n" + "".join(f"  {name}\n" for name in ours) + ")\n")
    # The lists change only when the module's needs do: the programs relink only then.
    with open(stamp, "w"):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
