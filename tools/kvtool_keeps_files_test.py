#!/usr/bin/env python3
# Writing commands that fail -- a full disk, an input they refuse, a damaged offline
# folder -- end with an error and leave the file that was there. Each command runs as a
# child process; its peak memory (its own, from wait4) stays under 300 MB above what the
# tool takes to start (the sanitizer build's start alone is about 200 MB).
# Usage: kvtool_keeps_files_test.py KVTOOL
import hashlib
import os
import random
import resource
import shutil
import struct
import subprocess
import sys
import tempfile

kv = sys.argv[1]
failures = []
peak = {}


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def run(name, args, env=None):
    # In the sanitizer build freed memory waits in a quarantine of 256 MB: that is the
    # sanitizer's, not the program's, so it is kept small.
    env = dict(os.environ if env is None else env)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "quarantine_size_mb=8"]))
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        child = subprocess.Popen([kv] + args, env=env, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        out.seek(0)
        err.seek(0)
        done = subprocess.CompletedProcess(child.args, os.waitstatus_to_exitcode(status), out.read(), err.read())
    peak[name] = max(peak.get(name, 0), usage.ru_maxrss)
    return done


def wav(path, channels, rate, frames, bits=16, noise=True):
    block = channels * bits // 8
    data = random.Random(7).randbytes(frames * block) if noise else bytes(frames * block)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * block, block, bits)
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def leftovers(folder):
    return [n for n in os.listdir(folder) if n.endswith(".~tmp") or n.endswith(".kvnnew") or ".corrupt" in n]


class SmallDisk:
    """A 16 MiB tmpfs, as root only; None elsewhere."""

    def __init__(self, where):
        self.where = where
        self.mounted = False
        os.makedirs(where, exist_ok=True)
        if os.geteuid() == 0:
            self.mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", where],
                                          capture_output=True).returncode == 0

    def fill_leaving(self, free):
        st = os.statvfs(self.where)
        room = st.f_bavail * st.f_frsize - free
        with open(os.path.join(self.where, "filler"), "wb") as f:
            if room > 0:
                f.write(bytes(room))

    def close(self):
        if self.mounted:
            subprocess.run(["umount", "-l", self.where])


top = tempfile.mkdtemp()
try:
    # ---- FLAC output ----
    small = os.path.join(top, "small.wav")
    big = os.path.join(top, "big.wav")
    wav(small, 1, 44100, 4410, noise=False)
    run("start", ["md5", small])  # the tool's start: a command that reads almost nothing
    wav(big, 2, 44100, 44100 * 30)  # noise: about 5 MB of FLAC

    # A WAV the encoder refuses keeps the old output, on any disk.
    zero_rate = os.path.join(top, "zero_rate.wav")
    many = os.path.join(top, "many_channels.wav")
    wav(zero_rate, 1, 0, 100)
    wav(many, 32767, 44100, 2)
    kept = os.path.join(top, "kept.flac")
    for source in (zero_rate, many):
        for name, args in (("audio-flac", ["audio-flac", source, kept]),
                           ("audio-resample", ["audio-resample", source, "10", kept])):
            with open(kept, "wb") as f:
                f.write(b"old")
            child = run(name, args)
            if child.returncode != 1:
                fail(f"{name} of {os.path.basename(source)} ended with {child.returncode}, not 1")
            if read(kept) != b"old":
                fail(f"{name} of {os.path.basename(source)} changed the old output")
    if leftovers(top):
        fail(f"refused FLAC left {leftovers(top)}")

    # A full disk fails the write and keeps the old FLAC file whole.
    disk = SmallDisk(os.path.join(top, "disk"))
    try:
        if not disk.mounted:
            print("SKIP: the full-disk cases need root and a mountable tmpfs", file=sys.stderr)
        else:
            good = os.path.join(disk.where, "good.flac")
            if run("audio-flac", ["audio-flac", small, good]).returncode != 0:
                fail("audio-flac of a small file")
            before = read(good)
            disk.fill_leaving(1 << 20)
            for name, args in (("audio-flac", ["audio-flac", big, good]),
                               ("audio-resample", ["audio-resample", big, str(44100 * 30), good])):
                child = run(name, args)
                if child.returncode != 1:
                    fail(f"{name} on a full disk ended with {child.returncode}, not 1")
                if "No space left on device" not in child.stderr:
                    fail(f"{name} on a full disk did not say why: {child.stderr.strip()}")
                if read(good) != before:
                    fail(f"{name} on a full disk changed the old file")
                if leftovers(disk.where):
                    fail(f"{name} on a full disk left {leftovers(disk.where)}")
            if shutil.which("flac") and subprocess.run(["flac", "-s", "-t", good]).returncode != 0:
                fail("the kept FLAC file fails flac -t")
    finally:
        disk.close()

    # ---- offline-load ----
    def user(home):
        env = dict(os.environ)
        env.update(HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
                   KIVERNO_MACHINE_ROOT=home + "/machine", KIVERNO_WEB_ADDRESS="https://127.0.0.1:1")
        for sub in ("data/Vantrosk/Downloader", "config", "machine"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        return env

    def database(path, packages):
        xml = path + ".xml"
        with open(xml, "w") as f:
            f.write("<ZInstallerDatabase>")
            for name, extra in packages:
                f.write(f'<packages name="{name}"{extra}><package version="1.0" size="5" '
                        'time="2026-01-02 12:00:00"/></packages>')
            f.write("</ZInstallerDatabase>")
        if run("xml2zbx", ["xml2zbx", xml, path]).returncode != 0:
            fail("xml2zbx of a database")
        os.remove(xml)

    def offline_folder(where, db_bytes=None):
        os.makedirs(os.path.join(where, "PKG/Presets/Common"), exist_ok=True)
        with open(os.path.join(where, "PKG/Presets/Common/Presets_Common_1.0.pkgm"), "w") as f:
            f.write("hello")
        with open(os.path.join(where, "addon.rabbeckpack"), "w") as f:
            f.write("addon")
        # An addon is taken only with the MD5 list it matches.
        with open(os.path.join(where, "addon.rabbeckpack.md5"), "w") as f:
            f.write("md5\n5\nblocks\n" + hashlib.md5(b"addon").hexdigest().upper() + "\n")
        db = os.path.join(where, "ZINSTALLERDATABASE.zbx")
        if db_bytes is None:
            database(db, [("Presets_Common", "")])
        else:
            with open(db, "wb") as f:
                f.write(db_bytes)

    good_db = os.path.join(top, "good.zbx")
    database(good_db, [("Mine", "")])
    damaged = read(good_db)[:-7] + b"garbage"
    for what, incoming in (("damaged", damaged), ("random bytes", random.Random(3).randbytes(4000)),
                           ("empty", b"")):
        home = os.path.join(top, "home_" + what.replace(" ", "_"))
        env = user(home)
        downloader = os.path.join(home, "data/Vantrosk/Downloader")
        shutil.copy(good_db, os.path.join(downloader, "ZINSTALLERDATABASE.zbx"))
        folder = os.path.join(top, "offline_" + what.replace(" ", "_"))
        offline_folder(folder, incoming)
        child = run("offline-load", ["offline-load", folder], env)
        if child.returncode == 0 or "loaded" in child.stdout:
            fail(f"offline-load of a {what} database reported success")
        if what != "empty" and "damaged" not in child.stderr:
            fail(f"offline-load of a {what} database did not say why: {child.stderr.strip()}")
        if read(os.path.join(downloader, "ZINSTALLERDATABASE.zbx")) != read(good_db):
            fail(f"offline-load of a {what} database changed the user's database")
        if leftovers(downloader):
            fail(f"offline-load of a {what} database left {leftovers(downloader)}")
        if os.path.exists(os.path.join(downloader, "Presets")):
            fail(f"offline-load of a {what} database took the packages in")

    # Links are not taken: neither a PKG folder that is a link nor an addon file that is one.
    elsewhere = os.path.join(top, "elsewhere")
    os.makedirs(os.path.join(elsewhere, "Presets/Common"))
    with open(os.path.join(elsewhere, "Presets/Common/secret.pkgm"), "w") as f:
        f.write("secret")
    with open(os.path.join(elsewhere, "secret.txt"), "w") as f:
        f.write("secret")
    linked = os.path.join(top, "offline_linked")
    offline_folder(linked)
    shutil.rmtree(os.path.join(linked, "PKG"))
    os.symlink(elsewhere, os.path.join(linked, "PKG"))
    os.symlink(os.path.join(elsewhere, "secret.txt"), os.path.join(linked, "linked_addon.rabbeckpack"))
    home = os.path.join(top, "home_linked")
    env = user(home)
    child = run("offline-load", ["offline-load", linked], env)
    # The refused links fail the load; the plain files are still taken.
    if child.returncode != 1 or "loaded, with the refusals above" not in child.stdout:
        fail(f"offline-load with links did not end 1 after its refusals: {child.returncode} {child.stderr.strip()}")
    taken = []
    for base, _, files in os.walk(home):
        taken += [f for f in files if "secret" in f or f == "linked_addon.rabbeckpack"]
    if taken:
        fail(f"offline-load followed links and took {taken}")
    downloads = [os.path.join(dp, f) for dp, _, fs in os.walk(home) for f in fs if f == "addon.rabbeckpack"]
    if not downloads:
        fail("offline-load with links left out the plain addon file")

    # A full disk during the load keeps the user's database.
    disk = SmallDisk(os.path.join(top, "disk2"))
    try:
        if disk.mounted:
            home = os.path.join(disk.where, "home")
            env = user(home)
            downloader = os.path.join(home, "data/Vantrosk/Downloader")
            shutil.copy(good_db, os.path.join(downloader, "ZINSTALLERDATABASE.zbx"))
            folder = os.path.join(top, "offline_big")
            offline_folder(folder)
            rng = random.Random(5)
            database(os.path.join(folder, "ZINSTALLERDATABASE.zbx"),
                     [(f"P{i}", f' note="{rng.randbytes(48).hex()}"') for i in range(20000)])
            disk.fill_leaving(64 << 10)
            child = run("offline-load", ["offline-load", folder], env)
            if child.returncode == 0:
                fail("offline-load on a full disk reported success")
            if read(os.path.join(downloader, "ZINSTALLERDATABASE.zbx")) != read(good_db):
                fail("offline-load on a full disk lost the user's database")
            if leftovers(downloader):
                fail(f"offline-load on a full disk left {leftovers(downloader)}")
    finally:
        disk.close()

    # A signature file of 1.5 GiB is refused without being read.
    installer = os.path.join(top, "setup.sh")
    with open(installer, "w") as f:
        f.write("#!/bin/sh\n")
    with open(installer + ".p7s", "wb") as f:
        f.truncate(3 << 29)
    child = run("verify-installer", ["verify-installer", installer, "03.06", installer])
    if child.returncode == 0:
        fail("verify-installer took a 1.5 GiB signature")

    start = peak.pop("start", 0)
    for name, kib in sorted(peak.items()):
        if kib - start > 300 * 1024:
            fail(f"{name} peaked at {kib // 1024} MB, {(kib - start) // 1024} MB above the tool's start")
finally:
    shutil.rmtree(top, ignore_errors=True)

if failures:
    sys.exit(1)
print("kvtool: failed writes keep the old files")
