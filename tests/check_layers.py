#!/usr/bin/env python3
"""Fails when a library includes a higher library, when a library's CMake link line
does not name exactly the libraries its sources include, or when private code leaves
the one convention (headers name_p.h, namespace kv::<library>_internal).

Usage: check_layers.py SOURCE_DIR | --self-test
"""
import os
import re
import sys

# Lowest first: each library may include only those before it.
# A library is a folder (nested ones such as manager/engine name their path); its
# CMake target is kiverno_<last folder name>.
ORDER = ["platform", "dsp", "core", "text", "io", "data", "app", "graphics", "audio", "presets", "gui",
         "manager/helpers", "manager/packages", "manager/engine"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_/]+)/', re.M)
KV_LIBRARY = re.compile(r"kv_library\(\s*kiverno_(\w+)(.*?)\)", re.S)
SOURCE_ENDINGS = (".cpp", ".c", ".h", ".inc")
PRIVATE_NAMESPACE = re.compile(r"\bnamespace\s+([\w:]*(?:internal|detail|private)\w*)")


def is_test_file(name):
    """Tests and the headers of test helpers (name_testing.h)."""
    return name.endswith(("_test.cpp", "_testing.h")) or "_test_" in name or name.startswith("test_")


def library_of(include_folder):
    """The library (an ORDER entry) an include's folder belongs to, else its first folder."""
    best = None
    for lib in ORDER:
        if include_folder == lib or include_folder.startswith(lib + "/"):
            if best is None or len(lib) > len(best):
                best = lib
    return best or include_folder.split("/")[0]


def target_of(lib):
    return lib.split("/")[-1]


def library_includes(root, lib, faults=None):
    """{included library: [files]} for the sources and, separately, the tests."""
    sources, tests = {}, {}
    for folder, _, files in os.walk(os.path.join(root, lib)):
        for name in files:
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            target = tests if is_test_file(name) else sources
            if faults is not None:
                rel = os.path.relpath(path, root)
                if re.search(r"_(internal|private|impl)\.h$", name):
                    faults.append(f"{rel}: a private header is named name_p.h")
                for ns in set(PRIVATE_NAMESPACE.findall(text)):
                    if ns != f"kv::{target_of(lib)}_internal":
                        faults.append(f"{rel}: private namespace {ns} is not kv::{target_of(lib)}_internal")
            for used in set(library_of(f) for f in INCLUDE.findall(text)):
                if used != lib:
                    target.setdefault(used, []).append(os.path.relpath(path, root))
    return sources, tests


def cmake_deps(root, lib):
    with open(os.path.join(root, lib, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    m = KV_LIBRARY.search(text)
    if not m or m.group(1) != target_of(lib):
        return None
    words = m.group(2).split()
    deps, on = set(), False
    for w in words:
        if w in ("DEPS", "TEST_DEPS", "EXCLUDE"):
            on = w == "DEPS"
        elif on and w.startswith("kiverno_"):
            name = w[len("kiverno_"):]
            deps.add(next((lib for lib in ORDER if target_of(lib) == name), name))
    return deps


def check(root):
    faults = []
    for level, lib in enumerate(ORDER):
        lower = set(ORDER[:level])
        sources, tests = library_includes(root, lib, faults)
        for used, files in sorted(sources.items()):
            if used not in lower:
                faults.append(f"{lib} includes {used}/ (not below it): {', '.join(sorted(files))}")
        for used, files in sorted(tests.items()):
            if used not in lower and used != "tests":
                faults.append(f"{lib} tests include {used}/ (not below it): {', '.join(sorted(files))}")
        deps = cmake_deps(root, lib)
        if deps is None:
            faults.append(f"{lib}/CMakeLists.txt has no kv_library(kiverno_{target_of(lib)} ...)")
            continue
        for used in sorted(deps - lower):
            faults.append(f"{lib} links kiverno_{target_of(used)} (not below it)")
        included = set(sources) & set(ORDER)
        if deps != included:
            faults.append(f"{lib} links {sorted(deps)} but its sources include {sorted(included)}")
    return faults


def self_test():
    """The check on small made-up trees: clean, an upward include, a wrong link line."""
    import tempfile

    def tree(files):
        root = tempfile.mkdtemp()
        for lib in ORDER:
            files.setdefault(f"{lib}/CMakeLists.txt", f"kv_library(kiverno_{target_of(lib)})\n")
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        return root

    clean = {"text/a.cpp": '#include "core/x.h"\n#include "text/a.h"\n',
             "text/CMakeLists.txt": "kv_library(kiverno_text DEPS kiverno_core)\n",
             "text/a_test.cpp": '#include "tests/support/temp_dir.h"\n'}
    cases = [
        ("clean", clean, 0),
        ("upward", dict(clean, **{"core/b.cpp": '#include "io/stream.h"\n',
                                  "core/CMakeLists.txt": "kv_library(kiverno_core DEPS kiverno_io)\n"}), 2),
        ("upward test", dict(clean, **{"text/b_test.cpp": '#include "data/zbx.h"\n'}), 1),
        ("link misses", dict(clean, **{"text/CMakeLists.txt": "kv_library(kiverno_text)\n"}), 1),
        ("private names", dict(clean, **{"text/b_internal.h": "namespace zb_internal {}\n",
                                         "io/c.cpp": "namespace kv::text_internal {}\n"}), 3),
        ("link extra", dict(clean, **{"text/CMakeLists.txt":
                                      "kv_library(kiverno_text DEPS kiverno_core\n  kiverno_dsp)\n"}), 1),
    ]
    failed = 0
    for name, files, expected in cases:
        got = len(check(tree(dict(files))))
        if got != expected:
            print(f"self-test {name}: {got} faults, expected {expected}", file=sys.stderr)
            failed = 1
    return failed


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
