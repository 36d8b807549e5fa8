#!/usr/bin/env python3
"""The README's recipe for the window on one's own display, run as it stands.

It runs in a temporary folder (the recipe's `d`), with this build's binaries, and
the window replaced by a silent installation of the same plug-in; as root too, it
writes nothing outside that folder, and its server lives as long as the recipe says.

    readme_recipe_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile


def recipe(readme):
    text = open(readme, encoding="utf-8").read()
    part = text.split("## The window on your own display", 1)[1]
    return re.search(r"```sh\n(.*?)```", part, re.S).group(1)


def listing(folder):
    out = set()
    for root, dirs, files in os.walk(folder):
        out.update(os.path.join(root, n) for n in dirs + files)
    return out


def main():
    source, build = sys.argv[1], sys.argv[2]
    script = recipe(os.path.join(source, "README.md"))
    failures = []

    # The server must outlive the input the recipe holds open for it.
    held = re.search(r"sleep (\d+) \| python3 tests/https_server.py([^\n]*)", script)
    lifetime = re.search(r"--lifetime (\d+)", held.group(2)) if held else None
    if not held or not lifetime or int(lifetime.group(1)) < int(held.group(1)):
        failures.append("the server ends before the input the recipe holds for it (default --lifetime 900)")

    system = ["/var/lib/Vantrosk", "/usr/local/lib/vst", "/usr/local/lib/vst3", "/usr/local/lib/clap",
              "/opt/Vantrosk"]
    before = {f: listing(f) for f in system}
    with tempfile.TemporaryDirectory() as work:
        d = os.path.join(work, "kiverno")
        lines = script.replace("d=/tmp/kiverno;", "d=" + d + ";").replace("build/", build + "/")
        lines = lines.replace(build + "/app/main/kiverno", build + "/app/main/kiverno /silent Ostrix")
        # Into a file: the server in the background keeps a pipe open.
        log = open(os.path.join(work, "out.txt"), "w+b")
        command = ["bash", "-c", "set -e\n" + lines]
        # The single-instance lock is an abstract socket: a kiverno that another run on
        # this machine started would hold it. Where it can, the recipe gets a network of
        # its own (loopback only, as its server needs).
        if (os.geteuid() == 0 and shutil.which("unshare") and shutil.which("ip") and
                subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0):
            command = ["unshare", "-n", "bash", "-c", "ip link set lo up\nset -e\n" + lines]
        run = subprocess.Popen(command, cwd=source, start_new_session=True,
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                               env={k: v for k, v in os.environ.items() if not k.startswith("KIVERNO_")})
        try:
            run.wait(timeout=240)
        finally:
            os.killpg(run.pid, signal.SIGTERM)  # the server and the sleep that holds it
        log.seek(0)
        output = log.read().decode(errors="replace")
        if run.returncode != 0:
            failures.append("the recipe ended with %d:\n%s" % (run.returncode, output[-2000:]))
        installed = listing(os.path.join(d, "home"))
        if not any(p.endswith("Ostrix.vst3") for p in installed):
            failures.append("the plug-in is not below the recipe's folder")
    for folder in system:
        new = sorted(listing(folder) - before[folder])
        if new:
            failures.append("written outside the recipe's folder: " + ", ".join(new[:5]))
    for f in failures:
        print("FAIL: " + f)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
