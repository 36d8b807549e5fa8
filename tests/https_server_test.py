#!/usr/bin/env python3
"""Checks of the HTTPS test server's answers on the wire.

    https_server_test.py SOURCE_DIR

A small answer must leave the server in one write: headers and body written apart
meet Nagle's algorithm and the client's delayed ACK, which holds every small answer
back by tens of milliseconds. One TLS read returns one record, so a whole answer in
the first read shows that it went out in one piece. The fault rules must still cut
where they say.
"""

import os
import socket
import ssl
import subprocess
import sys
import tempfile


def start_server(source_dir, root, workdir):
    proc = subprocess.Popen([sys.executable, os.path.join(source_dir, "tests", "https_server.py"),
                             "--root", root, "--workdir", workdir, "--lifetime", "120"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("PORT "):
        raise SystemExit("the server did not start: %r" % line)
    return proc, int(line.split()[1])


def connect(port, workdir):
    ctx = ssl.create_default_context(cafile=os.path.join(workdir, "ca.pem"))
    raw = socket.create_connection(("127.0.0.1", port), timeout=20)
    return ctx.wrap_socket(raw, server_hostname="127.0.0.1")


def first_read(conn, method, path):
    conn.sendall(("%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % (method, path)).encode())
    return conn.recv(1 << 20)


def read_all(conn, method, path):
    conn.sendall(("%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
                  % (method, path)).encode())
    data = b""
    while True:
        try:
            piece = conn.recv(1 << 20)
        except (ssl.SSLError, ConnectionError):
            break
        if not piece:
            break
        data += piece
    return data


def main():
    source_dir = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "root")
        workdir = os.path.join(tmp, "work")
        os.makedirs(root)
        small = os.urandom(3000)
        big = os.urandom(3 << 20)
        with open(os.path.join(root, "small.bin"), "wb") as f:
            f.write(small)
        with open(os.path.join(root, "big.bin"), "wb") as f:
            f.write(big)
        proc, port = start_server(source_dir, root, workdir)
        try:
            # Several answers on one kept-alive connection, each whole in its first read.
            conn = connect(port, workdir)
            cases = [("GET", "/download/small.bin", small),
                     ("HEAD", "/download/small.bin", b""),
                     ("GET", "/download/missing.bin", b"not found\n"),
                     ("GET", "/fault/status=500/download/small.bin", b"status 500\n"),
                     ("GET", "/download/small.bin", small)]
            for method, path, body in cases:
                got = first_read(conn, method, path)
                head, _, rest = got.partition(b"\r\n\r\n")
                if not head.startswith(b"HTTP/1.1 ") or rest != body:
                    failures.append("%s %s: first read held %d header bytes and %d of %d body bytes"
                                    % (method, path, len(head), len(rest), len(body)))
            conn.close()
            # A large file arrives whole, and a cut still cuts where it says.
            for path, want in [("/download/big.bin", big),
                               ("/fault/drop=100000/download/big.bin", big[:100000])]:
                conn = connect(port, workdir)
                got = read_all(conn, "GET", path)
                conn.close()
                body = got.partition(b"\r\n\r\n")[2]
                if body != want:
                    failures.append("%s: %d body bytes, %d wanted or not the same bytes"
                                    % (path, len(body), len(want)))
        finally:
            proc.stdin.close()
            proc.wait(timeout=20)
    for line in failures:
        print("FAIL " + line)
    print("ok" if not failures else "%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
