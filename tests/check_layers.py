#!/usr/bin/env python3
"""Fails when a library includes a higher library, when a library's CMake link line
does not name exactly the libraries its sources include, when the CMake files add the
libraries in another order than ORDER, when a core links what only its backends may
(X11, OpenGL), or when private code leaves the one convention (headers name_p.h,
namespace kv::<library>_internal).

Usage: check_layers.py SOURCE_DIR | --self-test
"""
import os
import re
import shutil
import sys

# The one order of the libraries, lowest first: each may include only those before it,
# and the CMake files add them in this order. A library is a folder (nested ones such
# as manager/engine name their path); its CMake target is kiverno_<last folder name>,
# prefixed by its top folder's name when that folder is a library (graphics/opengl:
# kiverno_graphics_opengl) or a family (gui/window/x11: kiverno_gui_x11), whose
# private namespace it shares. A backend nested in a library sits above it, so the
# library cannot name it; the library's tests may. A library whose folder does not
# exist yet is passed over.
ORDER = ["platform", "dsp", "core", "text", "io", "data", "param", "app", "graphics", "graphics/opengl", "audio", "presets",
         "envelope", "siggen", "gui/content", "gui/window", "gui/window/headless", "gui/factory", "gui/controls", "gui/lists", "gui/styles",
         "gui/dialogs", "gui/window/x11", "gui/presetgui",
         "envelope/editor", "siggen/editor", "manager/helpers", "manager/packages", "manager/engine",
         "manager/run", "manager/actions", "manager/window", "program"]
# Folders that are no library themselves but hold a family of them: a member's target
# and private namespace carry the family's name (gui/controls: kiverno_gui_controls,
# kv::gui_internal).
FAMILIES = ("gui",)
# What only a backend links: the cores name none of it (their tests would then fail to link
# whatever of it the core used).
BACKEND_ONLY = {"graphics": ("OpenGL::", "GLEW::"),
                **{lib: ("X11::", "OpenGL::", "GLEW::") for lib in ORDER
                   if lib.startswith("gui/") and lib != "gui/window/x11"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_/]+)/', re.M)
ADD_SUBDIRECTORY = re.compile(r"^\s*add_subdirectory\(\s*([\w/]+)", re.M)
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


def parent_library(lib):
    """The top folder lib is nested in when that is a library or a family, or None."""
    top = lib.split("/")[0]
    return top if top != lib and (top in ORDER or top in FAMILIES) else None


def target_of(lib):
    parent = parent_library(lib)
    last = lib.split("/")[-1]
    return f"{parent}_{last}" if parent else last


def namespace_of(lib):
    parent = parent_library(lib)
    return f"kv::{parent or target_of(lib)}_internal"


def nested_in(lib):
    return [other for other in ORDER if other.startswith(lib + "/")]


def library_includes(root, lib, faults=None):
    """{included library: [files]} for the sources and, separately, the tests."""
    sources, tests = {}, {}
    skip = [os.path.join(root, other) for other in nested_in(lib)]
    for folder, _, files in os.walk(os.path.join(root, lib)):
        if any(folder == s or folder.startswith(s + os.sep) for s in skip):
            continue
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
                    if ns != namespace_of(lib):
                        faults.append(f"{rel}: private namespace {ns} is not {namespace_of(lib)}")
            for used in set(library_of(f) for f in INCLUDE.findall(text)):
                if used != lib:
                    target.setdefault(used, []).append(os.path.relpath(path, root))
    return sources, tests


def cmake_deps(root, lib):
    """The libraries of ORDER and the others that lib's DEPS name, or None without kv_library."""
    with open(os.path.join(root, lib, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    m = KV_LIBRARY.search(text)
    if not m or m.group(1) != target_of(lib):
        return None
    words = m.group(2).split()
    deps, others, on = set(), set(), False
    for w in words:
        if w in ("DEPS", "TEST_DEPS", "EXCLUDE"):
            on = w == "DEPS"
        elif on and w.startswith("kiverno_"):
            name = w[len("kiverno_"):]
            deps.add(next((lib for lib in ORDER if target_of(lib) == name), name))
        elif on:
            others.add(w)
    return deps, others


def subdirectory_order(root):
    """Faults where a CMakeLists.txt adds libraries (or folders holding them) out of ORDER."""
    faults = []
    folders = [""] + sorted({lib.split("/")[0] for lib in ORDER}) + ORDER
    for folder in dict.fromkeys(folders):
        path = os.path.join(root, folder, "CMakeLists.txt")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            added = [os.path.normpath(os.path.join(folder, d)) for d in ADD_SUBDIRECTORY.findall(f.read())]
        # Each added folder's place: its first library in ORDER.
        places = []
        for d in added:
            at = [i for i, lib in enumerate(ORDER) if lib == d or lib.startswith(d + "/")]
            if at:
                places.append((min(at), d))
        for (a, first), (b, second) in zip(places, places[1:]):
            if b < a:
                faults.append(f"{os.path.relpath(path, root)} adds {second} after {first} (ORDER has it before)")
    return faults


def cycles(graph):
    """The groups of libraries that include each other round (strongly connected)."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group, key=ORDER.index))

    for v in sorted(graph, key=ORDER.index):
        if v not in index:
            visit(v)
    return found


def check(root):
    faults = subdirectory_order(root)
    graph = {}
    for level, lib in enumerate(ORDER):
        if not os.path.isdir(os.path.join(root, lib)):
            continue
        lower = set(ORDER[:level])
        sources, tests = library_includes(root, lib, faults)
        graph[lib] = sorted(set(sources) & set(ORDER))
        for used, files in sorted(sources.items()):
            if used not in lower:
                faults.append(f"{lib} includes {used}/ (not below it): {', '.join(sorted(files))}")
        for used, files in sorted(tests.items()):
            if used not in lower and used != "tests" and used not in nested_in(lib):
                faults.append(f"{lib} tests include {used}/ (not below it): {', '.join(sorted(files))}")
        found = cmake_deps(root, lib)
        if found is None:
            faults.append(f"{lib}/CMakeLists.txt has no kv_library(kiverno_{target_of(lib)} ...)")
            continue
        deps, others = found
        for w in sorted(others):
            if w.startswith(BACKEND_ONLY.get(lib, ())):
                faults.append(f"{lib} links {w}, which only its backends may link")
        for used in sorted(deps - lower):
            faults.append(f"{lib} links kiverno_{target_of(used)} (not below it)")
        included = set(sources) & set(ORDER)
        if deps != included:
            faults.append(f"{lib} links {sorted(deps)} but its sources include {sorted(included)}")
    for group in cycles(graph):
        faults.append(f"include cycle: {' <-> '.join(group)}")
    return faults


def self_test():
    """The check on small made-up trees: clean, an upward include, a wrong link line."""
    import tempfile

    def tree(files):
        root = tempfile.mkdtemp()
        for lib in ORDER[:-2]:  # the last ones missing: their folders do not exist yet
            files.setdefault(f"{lib}/CMakeLists.txt", f"kv_library(kiverno_{target_of(lib)})\n")
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        return root

    clean = {"text/a.cpp": '#include "core/x.h"\n#include "text/a.h"\n',
             "text/CMakeLists.txt": "kv_library(kiverno_text DEPS kiverno_core)\n",
             "text/a_test.cpp": '#include "tests/support/temp_dir.h"\n',
             "gui/window/b_test.cpp": '#include "gui/window/headless/h.h"\n',
             "gui/window/x11/x.cpp": '#include "gui/window/b.h"\nnamespace kv::gui_internal {}\n',
             "gui/window/x11/CMakeLists.txt": "kv_library(kiverno_gui_x11 DEPS kiverno_gui_window)\n",
             "gui/controls/c.cpp": '#include "gui/content/a.h"\nnamespace kv::gui_internal {}\n',
             "gui/controls/CMakeLists.txt": "kv_library(kiverno_gui_controls DEPS kiverno_gui_content)\n",
             "CMakeLists.txt": "add_subdirectory(core)\nadd_subdirectory(text)\nadd_subdirectory(tools)\n"
                               "add_subdirectory(gui)\n",
             "gui/CMakeLists.txt": "add_subdirectory(content)\nadd_subdirectory(window)\n"
                                   "add_subdirectory(window/headless)\nadd_subdirectory(controls)\n"
                                   "add_subdirectory(window/x11)\n"}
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
        # Upward, unlinked, and a cycle with the backend's include of the core.
        ("core names a backend", dict(clean, **{"gui/window/w.cpp": '#include "gui/window/x11/x.h"\n'}), 3),
        ("graphics core names opengl", dict(clean, **{"graphics/core/d.cpp": '#include "graphics/opengl/g.h"\n'}), 2),
        ("core links X11", dict(clean, **{"gui/window/CMakeLists.txt": "kv_library(kiverno_gui_window DEPS X11::X11)\n"}),
         1),
        # The content below the controls including them: upward, a link line that
        # misses it, and a cycle with the controls' include of the content.
        ("gui cycle", dict(clean, **{"gui/content/a.cpp": '#include "gui/controls/c.h"\n'}), 3),
        ("root order", dict(clean, **{"CMakeLists.txt": "add_subdirectory(text)\nadd_subdirectory(core)\n"}), 1),
        ("nested order", dict(clean, **{"gui/CMakeLists.txt": "add_subdirectory(content)\nadd_subdirectory(window)\n"
                                        "add_subdirectory(window/x11)\nadd_subdirectory(window/headless)\n"}), 1),
    ]
    failed = 0
    for name, files, expected in cases:
        root = tree(dict(files))
        try:
            got = len(check(root))
        finally:
            shutil.rmtree(root)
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
