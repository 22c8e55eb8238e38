#!/usr/bin/env python3
"""A scriptable HTTP and HTTPS server on 127.0.0.1 for tests, benchmarks and demos.

Usage:
  http_server.py --config FILE [--log FILE]
  http_server.py --make-certs DIR

The config is JSON:
  {"listeners": [{"name": "plain"},
                 {"name": "tls", "cert": "leaf.pem", "key": "leaf.key"},
                 {"name": "proxy", "proxy": true}],
   "routes": {"/page": {...}, "/prefix*": {...}, "*": {...}}}

Each listener binds a free port on 127.0.0.1. Once all are bound the server prints
"port NAME N SCHEME" for each (SCHEME http or https) and then "ready" on standard
output. The server exits when its standard input is closed.

A request is matched against the routes by its whole target (path and query), then by its
path alone, then by the longest key ending in "*" that is a prefix of the target, then by
"*"; without a match the answer is 404. A listener may hold "routes" of its own, which
are searched the same way before the server's. A route may hold:
  status, reason          status line (default 200 OK)
  headers                 [[name, value], ...] sent as given, in order
  body | body_hex | body_file   the body: UTF-8 text, hex digits or a file's bytes
  body_repeat             the body repeated this many times
  no_length               no Content-Length: the body ends when the connection closes
  chunked, chunk_size, trailers   chunked transfer coding, pieces of chunk_size bytes,
                          trailer lines [[name, value], ...] after the last chunk
  informational           [code, ...] interim 1xx responses sent first
  bare_lf                 header lines end with LF only
  delay                   seconds to wait before the status line
  hang                    never answer; wait until the client goes away
  drip                    {"bytes": n, "interval": seconds}: the body in pieces with pauses
  close_after, reset_after   send this many body bytes, then close (FIN) or reset (RST)
  stall_after             send this many body bytes, then send nothing more and wait until
                          the client goes away
  raw | raw_hex           instead of a response, send exactly these bytes (UTF-8 text or hex
                          digits; nothing when empty) and close the connection
  close                   close the connection after the response
  ranges                  a request with "Range: bytes=N-" is answered 206 with the body
                          from byte N and its Content-Range (416 when N is past the end);
                          the cuts above then count from byte N
In header values and bodies, "{port:NAME}" becomes the port of listener NAME.

A listener with "proxy": true also answers requests in absolute form (as a proxy is asked)
from the routes, by the path of the address, and tunnels CONNECT requests to the named
host and port.

With --log, every request is appended exactly as received (request line, header lines and
body bytes) as a record: "REQUEST <listener> <length>\\n" followed by the bytes and "\\n".
Records are written before the answer goes out.

--make-certs writes into DIR, with openssl: ca.pem/ca.key (the test CA); good.pem/.key
(127.0.0.1 and localhost, signed by the CA); wrong_name.pem/.key (other.invalid only);
expired.pem/.key (valid in 2020 only); unknown_ca.pem/.key (right names, signed by a CA
nobody trusts).
"""
import argparse
import json
import os
import select
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

LOG_LOCK = threading.Lock()


class Listener:
    def __init__(self, spec, base_dir):
        self.name = spec["name"]
        self.proxy = bool(spec.get("proxy"))
        self.routes = spec.get("routes")
        self.context = None
        if "cert" in spec:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(os.path.join(base_dir, spec["cert"]),
                                         os.path.join(base_dir, spec["key"]))
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]


class Server:
    def __init__(self, config, base_dir, log_path):
        self.routes = config.get("routes", {})
        self.log_path = log_path
        self.base_dir = base_dir
        self.listeners = [Listener(spec, base_dir) for spec in config.get("listeners", [])]
        self.ports = {l.name: l.port for l in self.listeners}

    def substitute(self, text):
        for name, port in self.ports.items():
            text = text.replace("{port:%s}" % name, str(port))
        return text

    def record(self, listener, raw):
        if not self.log_path:
            return
        with LOG_LOCK:
            with open(self.log_path, "ab") as f:
                f.write(b"REQUEST %s %d\n" % (listener.name.encode(), len(raw)))
                f.write(raw)
                f.write(b"\n")

    def find_route(self, target, listener=None):
        """The route for a target: the listener's own routes first, then the server's."""
        for routes in ((listener.routes if listener else None), self.routes):
            if routes:
                route = match_route(routes, target)
                if route is not None:
                    return route
        return {"status": 404, "reason": "Not Found", "body": "not found"}

    def run(self):
        for listener in self.listeners:
            threading.Thread(target=self.accept_loop, args=(listener,), daemon=True).start()
        for listener in self.listeners:
            print("port %s %d %s" % (listener.name, listener.port,
                                     "https" if listener.context else "http"))
        print("ready", flush=True)
        # Ends when the test closes our standard input or kills us.
        try:
            while sys.stdin.read(4096):
                pass
        except (OSError, ValueError):
            pass
        os._exit(0)

    def accept_loop(self, listener):
        while True:
            try:
                conn, _ = listener.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(listener, conn), daemon=True).start()

    def serve(self, listener, conn):
        try:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if listener.context is not None:
                conn = listener.context.wrap_socket(conn, server_side=True)
            buffered = b""
            while True:
                head, buffered = read_head(conn, buffered)
                if head is None:
                    return
                body, buffered = read_body(conn, buffered, head)
                self.record(listener, head + body)
                request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
                parts = request_line.split(" ")
                method = parts[0] if parts else ""
                target = parts[1] if len(parts) > 1 else "/"
                if listener.proxy and method == "CONNECT":
                    self.tunnel(conn, target)
                    return
                if "://" in target:
                    rest = target.split("://", 1)[1]
                    slash = rest.find("/")
                    target = rest[slash:] if slash >= 0 else "/"
                if not self.respond(conn, self.find_route(target, listener), method, head):
                    return
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def tunnel(self, conn, target):
        host, _, port = target.rpartition(":")
        try:
            upstream = socket.create_connection((host, int(port)), timeout=10)
        except (OSError, ValueError):
            conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        sockets = [conn, upstream]
        try:
            while True:
                readable, _, _ = select.select(sockets, [], [], 30)
                if not readable:
                    return
                for s in readable:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is conn else conn).sendall(data)
        finally:
            upstream.close()

    def body_of(self, route):
        if "body_hex" in route:
            body = bytes.fromhex(route["body_hex"])
        elif "body_file" in route:
            with open(os.path.join(self.base_dir, route["body_file"]), "rb") as f:
                body = f.read()
        else:
            body = self.substitute(route.get("body", "")).encode("utf-8")
        return body * int(route.get("body_repeat", 1))

    def respond(self, conn, route, method, head=b""):
        if "raw" in route or "raw_hex" in route:
            raw = (bytes.fromhex(route["raw_hex"]) if "raw_hex" in route
                   else self.substitute(route["raw"]).encode("utf-8"))
            if raw:
                conn.sendall(raw)
            return False
        eol = b"\n" if route.get("bare_lf") else b"\r\n"
        for code in route.get("informational", []):
            conn.sendall(b"HTTP/1.1 %d Continue%s%s" % (code, eol, eol))
        if route.get("hang"):
            wait_for_close(conn, 60)
            return False
        if route.get("delay"):
            time.sleep(float(route["delay"]))
        body = self.body_of(route)
        status = int(route.get("status", 200))
        reason = route.get("reason", "OK" if status == 200 else "Status")
        headers = [(n, self.substitute(v)) for n, v in route.get("headers", [])]
        first = range_start(head) if route.get("ranges") else None
        if first is not None and first >= len(body):
            status, reason = 416, "Range Not Satisfiable"
            headers.append(("Content-Range", "bytes */%d" % len(body)))
            body = b""
        elif first is not None:
            status, reason = 206, "Partial Content"
            headers.append(("Content-Range", "bytes %d-%d/%d" % (first, len(body) - 1, len(body))))
            body = body[first:]
        lines = ["HTTP/1.1 %d %s" % (status, reason)]
        names = {n.lower() for n, _ in headers}
        chunked = bool(route.get("chunked"))
        if chunked:
            headers.append(("Transfer-Encoding", "chunked"))
        elif not route.get("no_length") and "content-length" not in names:
            headers.append(("Content-Length", str(len(body))))
        lines += ["%s: %s" % (n, v) for n, v in headers]
        head = eol.join(l.encode("utf-8") for l in lines) + eol + eol
        conn.sendall(head)
        if method == "HEAD" or status in (204, 304):
            body = b""

        if chunked:
            size = int(route.get("chunk_size", len(body) or 1))
            for i in range(0, len(body), size):
                piece = body[i:i + size]
                conn.sendall(b"%x\r\n%s\r\n" % (len(piece), piece))
            trailer = b"".join(("%s: %s\r\n" % (n, v)).encode() for n, v in route.get("trailers", []))
            conn.sendall(b"0\r\n" + trailer + b"\r\n")
            return not route.get("close")

        cut = None
        if "close_after" in route:
            cut = int(route["close_after"])
        if "reset_after" in route:
            cut = int(route["reset_after"])
        if "stall_after" in route:
            cut = int(route["stall_after"])
        if cut is not None:
            body = body[:cut]
        drip = route.get("drip")
        if drip:
            step = max(1, int(drip.get("bytes", 1)))
            for i in range(0, len(body), step):
                conn.sendall(body[i:i + step])
                if i + step < len(body):
                    time.sleep(float(drip.get("interval", 0.1)))
        elif body:
            conn.sendall(body)
        if "stall_after" in route:
            wait_for_close(conn, 60)
            return False
        if "reset_after" in route:
            time.sleep(0.05)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        if cut is not None or route.get("no_length") or route.get("close"):
            return False
        return True


def match_route(routes, target):
    if target in routes:
        return routes[target]
    path = target.split("?", 1)[0]
    if path in routes:
        return routes[path]
    best = None
    for key in routes:
        if key.endswith("*") and key != "*" and target.startswith(key[:-1]):
            if best is None or len(key) > len(best):
                best = key
    if best is not None:
        return routes[best]
    return routes.get("*")


def range_start(head):
    """The N of a "Range: bytes=N-" header line; None without one."""
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        value = value.strip()
        if name.strip().lower() == b"range" and value.startswith(b"bytes=") and value.endswith(b"-"):
            try:
                return int(value[6:-1])
            except ValueError:
                return None
    return None


def read_head(conn, buffered):
    while b"\r\n\r\n" not in buffered:
        data = conn.recv(65536)
        if not data:
            return None, b""
        buffered += data
    end = buffered.index(b"\r\n\r\n") + 4
    return buffered[:end], buffered[end:]


def read_body(conn, buffered, head):
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(buffered) < length:
        data = conn.recv(65536)
        if not data:
            break
        buffered += data
    return buffered[:length], buffered[length:]


def wait_for_close(conn, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        readable, _, _ = select.select([conn], [], [], 0.5)
        if readable:
            try:
                if not conn.recv(65536):
                    return
            except OSError:
                return


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_ca(directory, name, subject):
    key = os.path.join(directory, name + ".key")
    pem = os.path.join(directory, name + ".pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", pem,
            "-days", "30", "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, pem


def make_leaf(directory, name, ca, names, start=None, end=None):
    key = os.path.join(directory, name + ".key")
    csr = os.path.join(directory, name + ".csr")
    pem = os.path.join(directory, name + ".pem")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", csr,
            "-subj", "/CN=" + names[0])
    ext = os.path.join(directory, name + ".ext")
    alt = ",".join(("IP:" if n[0].isdigit() else "DNS:") + n for n in names)
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nsubjectAltName=%s\n"
                "extendedKeyUsage=serverAuth\n" % alt)
    ca_key, ca_pem = ca
    if start is None:
        openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                "-out", pem, "-days", "30", "-extfile", ext)
    else:
        # Fixed validity dates need the ca command and its small database.
        db = os.path.join(directory, name + ".db")
        open(db, "w").close()
        conf = os.path.join(directory, name + ".cnf")
        with open(conf, "w") as f:
            f.write("[ca]\ndefault_ca=test\n[test]\ndatabase=%s\nnew_certs_dir=%s\n"
                    "serial=%s\ndefault_md=sha256\npolicy=any\nunique_subject=no\n"
                    "[any]\ncommonName=supplied\n" % (db, directory,
                                                     os.path.join(directory, name + ".srl")))
        with open(os.path.join(directory, name + ".srl"), "w") as f:
            f.write("1000\n")
        openssl("ca", "-batch", "-config", conf, "-in", csr, "-cert", ca_pem, "-keyfile", ca_key,
                "-out", pem, "-startdate", start, "-enddate", end, "-extfile", ext, "-notext")
    return key, pem


def make_certs(directory):
    os.makedirs(directory, exist_ok=True)
    ca = make_ca(directory, "ca", "/CN=Sorvane Test CA")
    other = make_ca(directory, "other_ca", "/CN=Untrusted Test CA")
    make_leaf(directory, "good", ca, ["127.0.0.1", "localhost"])
    make_leaf(directory, "wrong_name", ca, ["other.invalid"])
    make_leaf(directory, "expired", ca, ["127.0.0.1", "localhost"],
              start="20200101000000Z", end="20200102000000Z")
    make_leaf(directory, "unknown_ca", other, ["127.0.0.1", "localhost"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config")
    parser.add_argument("--log")
    parser.add_argument("--make-certs")
    args = parser.parse_args()
    if args.make_certs:
        make_certs(args.make_certs)
        return
    with open(args.config) as f:
        config = json.load(f)
    Server(config, os.path.dirname(os.path.abspath(args.config)), args.log).run()


if __name__ == "__main__":
    main()
