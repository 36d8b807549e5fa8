#!/usr/bin/env python3
"""HTTPS test server for the download tests (Python standard library only).

    https_server.py --root DIR --workdir DIR [--lifetime SECONDS] [--cert-host NAME]

Makes a throw-away CA and a server certificate for 127.0.0.1 with `openssl` in
WORKDIR (ca.pem is what clients trust; with --cert-host the certificate names only
the host NAME, so that a client of 127.0.0.1 must refuse it), listens on a free port of 127.0.0.1 and
prints "PORT <n>" on stdout once it accepts connections. It stops when its stdin
closes (the parent went away), after --lifetime seconds, or on SIGTERM.

Paths:
  /download/<name>            a file below ROOT; "Range: bytes=N-" / "bytes=N-M" give 206
  /echo                       answers with the method, the request headers and the body
  /fault/<faults>/download/...  the same file with faults; <faults> is a comma list of
      drop=N       close the connection after N body bytes
      corrupt=K    flip one byte in block K (blocksize=B, default 1 MiB) of the file
      norange      ignore Range and answer 200 with the whole file
      length=L     announce a Content-Length of L, send the real body, then close
      stall=N      send N body bytes, then send nothing (for at most stallmax=S s)
      rate=B       send the body at about B bytes per second
      status=C     answer with status C (404, 500, ...) and a short body
      html         answer 200 with an HTML page instead of the file
      redirect=N   a chain of N redirects (302) ending at the plain path
      tohttp       redirect to the same path over plain http
      times=T      apply the faults to the first T requests of this URL only
      only=S       apply the faults only to paths that end with S
      hangup       send the whole answer, then close the connection without saying so
Every request is appended to WORKDIR/requests.log as one line:
  METHOD <tab> PATH <tab> RANGE-or-"-" <tab> STATUS [<tab> BODY-FILE]
Every connection accepted is a line of WORKDIR/connections.log.
The body of every POST is kept beside the log as WORKDIR/post-<n>.body (n counts
the POSTs from 1), named by the line's fifth field.
"""

import argparse
import os
import select
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 256 * 1024
MAX_REDIRECTS = 64


def make_certificates(workdir, host=None):
    def run(*args):
        subprocess.run(["openssl", *args], cwd=workdir, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Kiverno Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + (host or "127.0.0.1"))
    with open(os.path.join(workdir, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n" +
                ("subjectAltName=DNS:" + host if host else
                 "subjectAltName=IP:127.0.0.1,DNS:localhost") + "\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


def parse_faults(text):
    faults = {}
    for item in text.split(","):
        if not item:
            continue
        key, _, value = item.partition("=")
        faults[key] = value
    return faults


def fault_int(faults, key, default=0):
    try:
        return int(faults.get(key, default))
    except ValueError:
        return default


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KivernoTest/1"
    # Buffered, so that the headers go out with the body (or its first chunk) in one write;
    # the request loop flushes after each answer, the fault paths flush where they cut.
    wbufsize = CHUNK + 64 * 1024

    def setup(self):
        self.request.settimeout(30)
        self.request.do_handshake()
        super().setup()

    def log_message(self, fmt, *args):  # quiet: the request log is the record
        pass

    def record(self, status):
        rng = self.headers.get("Range") or "-"
        line = "%s\t%s\t%s\t%d" % (self.command, self.path, rng, status)
        body_name = getattr(self, "body_name", None)
        if body_name:
            line += "\t" + body_name
        line += "\n"
        with self.server.log_lock:
            with open(self.server.log_path, "a") as f:
                f.write(line)

    def send_simple(self, status, body, ctype="text/plain", extra=()):
        self.record(status)
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        self.handle_request()

    def do_HEAD(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def handle_request(self):
        body = self.read_body() if self.command == "POST" else b""
        self.body_name = None
        if self.command == "POST":
            with self.server.log_lock:
                self.server.post_count += 1
                self.body_name = "post-%d.body" % self.server.post_count
            with open(os.path.join(os.path.dirname(self.server.log_path), self.body_name), "wb") as f:
                f.write(body)
        path = self.path
        if path == "/echo" or path.startswith("/echo?"):
            text = "%s %s\n" % (self.command, path)
            text += "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            self.send_simple(200, text.encode("latin-1") + b"\n" + body)
            return
        faults = {}
        faults_text = ""
        if path.startswith("/fault/"):
            faults_text, _, rest = path[len("/fault/"):].partition("/")
            faults = parse_faults(urllib.parse.unquote(faults_text))
            path = "/" + rest
            times = fault_int(faults, "times", -1)
            if times >= 0:
                with self.server.log_lock:
                    used = self.server.fault_uses.get(self.path, 0)
                    self.server.fault_uses[self.path] = used + 1
                if used >= times:
                    faults = {}
        if "only" in faults and not path.endswith(faults["only"]):
            faults = {}
        if "redirect" in faults:
            left = min(fault_int(faults, "redirect"), MAX_REDIRECTS)
            rest_faults = {k: v for k, v in faults.items() if k not in ("redirect", "times")}
            if left > 1:
                rest_faults["redirect"] = str(left - 1)
            target = path
            if rest_faults:
                target = "/fault/" + ",".join(k + ("=" + v if v else "") for k, v in rest_faults.items()) + path
            self.send_simple(302, b"moved\n", extra=[("Location", target)])
            return
        if "tohttp" in faults:
            location = "http://127.0.0.1:%d%s" % (self.server.server_address[1], path)
            self.send_simple(302, b"moved\n", extra=[("Location", location)])
            return
        if "status" in faults:
            code = fault_int(faults, "status", 500)
            self.send_simple(code, ("status %d\n" % code).encode())
            return
        if "html" in faults:
            page = b"<!DOCTYPE html>\n<html><head><title>Maintenance</title></head>" \
                   b"<body><p>The site is under maintenance.</p></body></html>\n"
            self.send_simple(200, page, ctype="text/html")
            return
        if not path.startswith("/download/"):
            self.send_simple(404, b"not found\n")
            return
        name = urllib.parse.unquote(path[len("/download/"):].split("?", 1)[0])
        root = self.server.root
        full = os.path.realpath(os.path.join(root, name))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            self.send_simple(404, b"not found\n")
            return
        self.send_file(full, faults)

    def send_file(self, full, faults):
        size = os.path.getsize(full)
        start, end = 0, size - 1
        status = 200
        rng = self.headers.get("Range")
        if rng and "norange" not in faults and rng.startswith("bytes="):
            first, _, last = rng[len("bytes="):].partition("-")
            try:
                start = int(first)
                end = int(last) if last else size - 1
            except ValueError:
                start, end = 0, size - 1
            else:
                if start >= size or end < start:
                    self.send_simple(416, b"range not satisfiable\n",
                                     extra=[("Content-Range", "bytes */%d" % size)])
                    return
                end = min(end, size - 1)
                status = 206
        length = max(0, end - start + 1)
        self.record(status)
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        announced = fault_int(faults, "length", length) if "length" in faults else length
        self.send_header("Content-Length", str(announced))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if self.command == "HEAD":
            return
        drop = fault_int(faults, "drop", -1) if "drop" in faults else -1
        stall = fault_int(faults, "stall", -1) if "stall" in faults else -1
        block = max(1, fault_int(faults, "blocksize", 1 << 20))
        corrupt_at = fault_int(faults, "corrupt") * block + block // 2 if "corrupt" in faults else -1
        rate = max(1, fault_int(faults, "rate", 1)) if "rate" in faults else 0
        sent = 0
        with open(full, "rb") as f:
            f.seek(start)
            while sent < length:
                limit = min(CHUNK, length - sent)
                for cut in (drop, stall):
                    if cut >= 0:
                        limit = min(limit, max(0, cut - sent))
                if rate and limit > 0:
                    if self.server.stopping.is_set():
                        return
                    limit = min(limit, max(1, rate // 10))
                    time.sleep(0.1)
                if limit > 0:
                    data = bytearray(f.read(limit))
                    if not data:
                        break
                    pos = start + sent
                    if pos <= corrupt_at < pos + len(data):
                        data[corrupt_at - pos] ^= 0xFF
                    self.wfile.write(data)
                    if rate:
                        self.wfile.flush()
                    sent += len(data)
                    continue
                self.wfile.flush()
                if sent == stall:
                    self.stall(fault_int(faults, "stallmax", 10))
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
        if announced != length or "hangup" in faults:
            self.wfile.flush()
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def stall(self, seconds):
        # Waits until the client gives up (its socket turns readable at close) or the bound ends.
        deadline = time.monotonic() + max(0, min(seconds, 120))
        while time.monotonic() < deadline and not self.server.stopping.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.05)
            if readable:
                return


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None

    def get_request(self):
        # The handshake runs in the handler's thread, so one slow client cannot block accept().
        sock, addr = self.socket.accept()
        # Without it Nagle's algorithm holds a small answer until the client's delayed ACK.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.log_lock:
            with open(self.connections_path, "a") as f:
                f.write("%s:%d\n" % addr)
        return self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        pass  # clients that go away mid-transfer are part of the tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--lifetime", type=float, default=900)
    ap.add_argument("--cert-host")
    args = ap.parse_args()

    os.makedirs(args.workdir, exist_ok=True)
    make_certificates(args.workdir, args.cert_host)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(os.path.join(args.workdir, "server.pem"),
                        os.path.join(args.workdir, "server.key"))

    server = Server(("127.0.0.1", 0), Handler)
    server.tls = ctx
    server.root = os.path.realpath(args.root)
    server.log_path = os.path.join(args.workdir, "requests.log")
    server.log_lock = threading.Lock()
    server.connections_path = os.path.join(args.workdir, "connections.log")
    server.fault_uses = {}
    server.post_count = 0
    server.stopping = threading.Event()
    open(server.log_path, "w").close()

    def stop(*_):
        if not server.stopping.is_set():
            server.stopping.set()
            threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    threading.Timer(args.lifetime, stop).start()

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except OSError:
            pass
        stop()

    threading.Thread(target=watch_stdin, daemon=True).start()
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever(poll_interval=0.1)
    server.server_close()
    os._exit(0)  # the lifetime timer and stalled handlers must not keep the process alive


if __name__ == "__main__":
    main()
