#!/usr/bin/env python3
# Hostile inputs for the commands that read what users and plug-ins leave: bombs that
# inflate to gigabytes, streams of blanks without end, FIFOs, device nodes and huge
# files. Each command runs as a child process and must end with its result or a clear
# error, in a time far below what the unbounded reading took, with a peak memory
# (wait4 of that child: its VmHWM at exit, never below what it shared with this script
# before it started the tool) under 300 MB above the tool's start.
# Prints the table of input, attack, result and peak.
# Usage: kvtool_hostile_inputs_test.py KVTOOL
import os
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

kv = sys.argv[1]
failures = []
rows = []
LIMIT_KB = 300 * 1024
# Far above the bounded runs (well under a second) and far below the unbounded ones
# (minutes, or never).
TIME_BOUND = 60
# In the sanitizer build freed memory waits in a quarantine of 256 MB: that is the
# sanitizer's, not the program's, so it is kept small.
child_env = dict(os.environ)
child_env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "quarantine_size_mb=8"]))
# The children's standard folders (a font scan makes and caches there) in a folder of
# the run's own, also as root.
folders = tempfile.TemporaryDirectory()
for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                  ("XDG_CACHE_HOME", "cache"), ("KIVERNO_MACHINE_ROOT", "machine")):
    child_env[name] = os.path.join(folders.name, sub)
    os.makedirs(child_env[name])


def run(args):
    """(exit code, output, peak KB, seconds) of one kvtool child; the peak is the child's
    own (wait4's usage: its VmHWM at exit)."""
    start = time.monotonic()
    with tempfile.TemporaryFile("w+") as log:
        child = subprocess.Popen([kv] + args, stdout=log, stderr=subprocess.STDOUT, env=child_env)
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid == child.pid:
                break
            if time.monotonic() - start > TIME_BOUND:
                child.kill()
                os.wait4(child.pid, 0)
                log.seek(0)
                return None, log.read() + " (killed after %d s)" % TIME_BOUND, 0, TIME_BOUND
            time.sleep(0.02)
        child.returncode = os.waitstatus_to_exitcode(status)
        log.seek(0)
        return child.returncode, log.read(), usage.ru_maxrss, time.monotonic() - start


def check(input_, attack, args, expect_code, expect_text, after=None, limit_kb=LIMIT_KB):
    # The tool's start, measured just before: a command that reads almost nothing. (A
    # child's peak counts what it shared with this script before it started the tool.)
    _, _, start_kb, _ = run(["md5", small])
    code, out, peak, seconds = run(args)
    lines = out.strip().splitlines()
    errors = [line for line in lines if line.startswith("kvtool:")]
    result = (errors or lines or ["(no output)"])[-1].replace(d + "/", "")
    above = max(0, peak - start_kb)
    ok = code == expect_code and expect_text in out and above < limit_kb and seconds < TIME_BOUND
    if ok and after is not None:
        problem = after()
        if problem:
            ok = False
            result += " -- " + problem
    rows.append((input_, attack, result, "%d MB" % (above // 1024), "%.2f s" % seconds))
    if not ok:
        failures.append("%s / %s: exit %s, %.1f s, peak %d KB above start: %s" % (input_, attack, code, seconds,
                                                                                   above, out.strip()[-400:]))


def bomb_hex(gib_parts, head=b""):
    z = zlib.compressobj(9)
    data = z.compress(head)
    chunk = bytes(1 << 20)
    for _ in range(gib_parts):
        data += z.compress(chunk)
    return (data + z.flush()).hex()


def png(width, height):
    def chunk(kind, body):
        return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    rows = b"".join(b"\0" + b"\x80\x40\x20" * width for _ in range(height))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def is_kind(path, test):
    try:
        return test(os.lstat(path).st_mode)
    except FileNotFoundError:
        return False


with tempfile.TemporaryDirectory() as d:
    small = os.path.join(d, "small.txt")
    with open(small, "w") as f:
        f.write("x")

    presets = os.path.join(d, "bomb.presets.xml")
    with open(presets, "w") as f:
        f.write('<Presets><Preset name="x" compressed="1">%s</Preset></Presets>' % bomb_hex(1024, b'<S a="1">'))
    check("packed preset, 1 MB", "inflates to 1 GiB", ["presets-dump", presets], 1,
          "Decompressed data exceeds the allowed size.")

    sample = os.path.join(d, "bomb.siggen.xml")
    with open(sample, "w") as f:
        f.write('<Preset><CustomSample flac="1">%s</CustomSample></Preset>' % bomb_hex(1024))
    check('generator preset "CustomSample", 1 MB', "inflates to 1 GiB", ["siggen-preset", sample], 1,
          "Decompressed data exceeds the allowed size.")

    blanks = os.path.join(d, "blanks.xml")
    with open(blanks, "wb") as f:
        f.write(b" " * (16 << 20) + b'<r a="1"/>')
    check("tree file, 16 MiB of blanks first", "quadratic format detection", ["load", blanks], 0, ' = ""')
    near = os.path.join(d, "near.xml")
    with open(near, "wb") as f:
        f.write(b" " * (900 << 10) + b'<r a="1"/>')
    check("tree file, 900 KiB of blanks first", "quadratic format detection", ["load", near], 0, '@a = "1"')
    check("/dev/zero as a tree file", "an endless stream", ["load", "/dev/zero"], 1, 'is not a file')

    # Each item a few bytes of ZBX, some hundred bytes in memory: 3.4 GB unbounded, the
    # tree's limit (512 MiB) and the file's bytes bounded (more in the sanitizer build,
    # whose every item has guard bytes around it).
    packed = os.path.join(d, "items.zbx")
    with open(packed, "wb") as f:
        f.write(b"\0ZBX" + b"Xr\0" + b"XP\0/" * (10 << 20) + b"~")
    check("tree file, 40 MiB of packed items", "a tree 20 times the file", ["load", packed], 1,
          "The data is too large: reading it takes more than 512 MB of memory.", limit_kb=1200 * 1024)

    ca_fifo = os.path.join(d, "ca.pem")
    os.mkfifo(ca_fifo)
    check("CA bundle, a FIFO", "blocks the certificate load", ["download", "https://127.0.0.1:9/x",
                                                               os.path.join(d, "x.bin"), "--ca", ca_fifo], 1,
          'Certificate bundle: "%s" is not a file.' % ca_fifo)

    # Every level of panels keeps pictures of the window's area: 1.9 GB at 800 x 600.
    deep = os.path.join(d, "deep.xml")
    with open(deep, "w") as f:
        f.write('<window minclientsizex="800" minclientsizey="600">' + '<panel clientlayout="1">' * 995 +
                '<static caption="x"/>' + '</panel>' * 995 + '</window>')
    check("GUI definition, panels 995 deep", "pictures by depth and area",
          ["guishot", "--definition", deep, os.path.join(d, "deep.png")], 1, "Controls are nested more than 64 deep.")

    fifo = os.path.join(d, "points.csv")
    os.mkfifo(fifo)
    check("envelope CSV import, a FIFO", "blocks the open", ["envelope-csv", fifo], 1, "is not a file.")
    zero = os.path.join(d, "zero.csv")
    os.symlink("/dev/zero", zero)
    check("envelope CSV import, link to /dev/zero", "reads without end", ["envelope-csv", zero], 1,
          "is not a file.")
    huge = os.path.join(d, "huge.csv")
    with open(huge, "wb") as f:
        f.write(b"0.5;0.5\n")
        f.truncate(4 << 30)
    check("envelope CSV import, 4 GiB file", "read whole", ["envelope-csv", huge], 1, "is larger than")

    # A style whose one button names one picture of 4096 x 4095 pixels fifty times.
    style_dir = os.path.join(d, "style")
    os.mkdir(style_dir)
    width, height = 4096, 4095
    runs, rest = divmod(width * height, 128)
    with open(os.path.join(style_dir, "big.tga"), "wb") as f:
        f.write(bytes([0, 0, 10, 0, 0, 0, 0, 0]) + struct.pack("<HHHH", 0, 0, width, height) + bytes([32, 0x28]))
        f.write(b"\xff\x80\x40\x20\xff" * runs + (bytes([0x80 | (rest - 1)]) + b"\x80\x40\x20\xff" if rest else b""))
    fonts = "".join('<%s height="12"><face name="DejaVu Sans"/></%s>' % (n, n)
                    for n in ("normal", "bold", "italic", "small", "large1", "large2", "large3"))
    with open(os.path.join(style_dir, "definition.xml"), "w") as f:
        f.write('<style><fonts>%s</fonts><button><image><normal>%s</normal></image></button></style>' %
                (fonts, '<image id="big"/>' * 50))
    style = os.path.join(d, "big.zstyle")
    code, out, _, _ = run(["style-pack", style_dir, style])
    assert code == 0, out
    check("style, one 4096 x 4095 picture named 50 times", "3.2 GB of pictures", ["style-dump", style], 1,
          "The style's pictures take more than 33554432 pixels.")

    picture = os.path.join(d, "in.png")
    with open(picture, "wb") as f:
        f.write(png(2, 2))
    out_fifo = os.path.join(d, "out.png")
    os.mkfifo(out_fifo)
    check("safe writer onto a FIFO", "replaced by a file", ["image", picture, out_fifo], 1, "is not a file.",
          lambda: None if is_kind(out_fifo, stat.S_ISFIFO) else "the FIFO was replaced")
    node = os.path.join(d, "node.png")
    try:
        os.mknod(node, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
    except OSError:
        node = None
    if node:
        check("safe writer onto a device node", "replaced by a file", ["image", picture, node], 1, "is not a file.",
              lambda: None if is_kind(node, stat.S_ISCHR) else "the node was replaced")
    good = os.path.join(d, "good.png")
    check("safe writer onto a new file", "(control)", ["image", picture, good], 0, "",
          lambda: None if is_kind(good, stat.S_ISREG) else "no file written")

    # A folder to pack holding what is no regular file: a FIFO (the open waited for a
    # writer), links out of it (their targets' bytes were packed) and a dangling one
    # (the whole pack ended), a device. Only the regular files and folders are packed,
    # each other entry named.
    src = os.path.join(d, "pack-src")
    outside = os.path.join(d, "pack-outside")
    os.makedirs(os.path.join(src, "sub"))
    os.makedirs(outside)
    with open(os.path.join(src, "a.txt"), "w") as f:
        f.write("hello\n")
    with open(os.path.join(src, "sub", "b.txt"), "w") as f:
        f.write("deep\n")
    with open(os.path.join(outside, "secret.txt"), "w") as f:
        f.write("secret\n")
    left_out = {"fifo": "a FIFO", "passwd": "a symbolic link", "dangling": "a symbolic link",
                "elsewhere": "a symbolic link"}
    os.mkfifo(os.path.join(src, "fifo"))
    os.symlink("/etc/passwd", os.path.join(src, "passwd"))
    os.symlink(os.path.join(d, "nowhere"), os.path.join(src, "dangling"))
    os.symlink(outside, os.path.join(src, "elsewhere"))
    try:
        os.mknod(os.path.join(src, "null"), 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        left_out["null"] = "a device"
    except OSError:
        pass

    def pack_problem(out, told, extract):
        """What the pack took that it should not have, or did not tell; None when sound."""
        with open(out, "rb") as f:
            body = f.read()  # stored, not compressed: the files' bytes stand in it
        if b"root:" in body or b"secret" in body:
            return "a link's target was packed"
        if b"hello\n" not in body or b"deep\n" not in body:
            return "a regular file is missing"
        if extract:
            target = os.path.join(d, "pack-extracted")
            extracted = subprocess.run([kv, "extract", out, target], capture_output=True, text=True)
            if extracted.returncode != 0:
                return "extract: " + extracted.stderr.strip()
            found = sorted(os.path.relpath(os.path.join(top, name), target)
                           for top, _, files in os.walk(target) for name in files)
            if found != ["a.txt", os.path.join("sub", "b.txt")]:
                return "packed %s" % found
        missing = [n for n, kind in left_out.items() if "%s: %s;" % (os.path.join(src, n), kind) not in told]
        return "not named: %s" % missing if missing else None

    definition = os.path.join(d, "definition.xml")
    with open(definition, "w") as f:
        f.write('<component name="Pack"/>')
    for form, extra in (("pack", []), ("pack --definition", ["--definition", definition])):
        out = os.path.join(d, "pack-out.pkgm")
        code, text, _, seconds = run(["pack", src, out, "--flags", "0"] + extra)
        problem = pack_problem(out, text, not extra) if code == 0 else "exit %s" % code
        rows.append(("%s, a FIFO, links out and a device in DIR" % form, "hangs, packs /etc/passwd, aborts",
                     problem or "the regular files, the rest named", "", "%.2f s" % seconds))
        if problem:
            failures.append("%s: %s: %s" % (form, problem, text.strip()[-600:]))

print("| input | attack | result | peak above start | time |")
print("|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
for f in failures:
    print("FAIL: " + f, file=sys.stderr)
sys.exit(1 if failures else 0)
