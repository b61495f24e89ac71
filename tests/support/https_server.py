#!/usr/bin/env python3
"""A local HTTPS server for tests.

Serves the files of --root at their names and answers special routes described in the
--routes file (re-read on every request, so a test may change behaviour while the server
runs). A route is a JSON object with any of:
  "status":     answer with this status and a short body (404, 500, ...)
  "redirect":   answer 302 with this Location (for example an http:// URL)
  "file":       serve this file of the root instead of the path's own name
  "truncate":   declare the full Content-Length but send only this many bytes, then close
  "delay":      seconds to wait before answering (a slow server)
  "no_length":  send no Content-Length header (the body ends when the connection closes)
  "length":     declare this Content-Length whatever the body is
  "stall_after": send this many bytes of the body, then go silent (for at most 60 s)
  "endless":    send no Content-Length and stream the file's bytes (or "[" when there is no file)
                until the client hangs up (at most 4 GiB or 60 s)
With --bad-certificates, two more servers serve the same files: one whose certificate for
127.0.0.1 is signed by an authority nobody trusts, and one with a self-signed certificate for
another host name; their ports go to --port-file with ".unknown-ca" and ".wrong-host" appended.
Every request is appended to --log as "GET /path<TAB>User-Agent". A throwaway certificate for 127.0.0.1
is made with openssl into --cert-dir. Once listening, the port is written to --port-file
(written beside it and renamed, so a reader never sees half a number).
"""
import argparse
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

OPENSSL = "/usr/bin/openssl"


def make_certificate(cert_dir):
    cert = os.path.join(cert_dir, "cert.pem")
    key = os.path.join(cert_dir, "key.pem")
    subprocess.run(
        [OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def run_openssl(*args):
    subprocess.run([OPENSSL, *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_unknown_ca_certificate(cert_dir):
    """A certificate for 127.0.0.1 issued by a throwaway authority that no client trusts."""
    ca_key, ca_cert = (os.path.join(cert_dir, n) for n in ("unknown-ca-key.pem", "unknown-ca.pem"))
    key, csr, cert = (os.path.join(cert_dir, n) for n in ("unknown-leaf-key.pem", "unknown-leaf.csr",
                                                          "unknown-leaf.pem"))
    ext = os.path.join(cert_dir, "unknown-leaf.ext")
    run_openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", ca_key, "-out", ca_cert, "-days", "2", "-subj", "/CN=Untrusted Test Authority")
    run_openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run_openssl("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
                "-out", cert, "-days", "2", "-extfile", ext)
    return cert, key


def make_wrong_host_certificate(cert_dir):
    """A self-signed certificate for a host name that is not 127.0.0.1."""
    key, cert = (os.path.join(cert_dir, n) for n in ("wrong-host-key.pem", "wrong-host.pem"))
    run_openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=wrong.example",
                "-addext", "subjectAltName=DNS:wrong.example")
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_lock = threading.Lock()

    def log_message(self, fmt, *args):
        pass

    def record(self):
        with Handler.log_lock:
            with open(self.server.request_log, "a", encoding="utf-8") as f:
                f.write("GET " + self.path + "\t" + self.headers.get("User-Agent", "") + "\n")

    def route(self):
        try:
            with open(self.server.routes_file, encoding="utf-8") as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        return routes.get(self.path.split("?", 1)[0], {})

    def send_text(self, status, text, extra=()):
        body = text.encode()
        self.send_response(status)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        self.record()
        r = self.route()
        if r.get("delay"):
            time.sleep(float(r["delay"]))
        if "status" in r:
            self.send_text(int(r["status"]), "status %d\n" % int(r["status"]))
            return
        if "redirect" in r:
            self.send_text(302, "moved\n", [("Location", r["redirect"])])
            return
        name = r.get("file", self.path.split("?", 1)[0].lstrip("/"))
        path = os.path.join(self.server.root, name)
        if r.get("endless") and not os.path.isfile(path):
            body = b"["  # no file needed for an endless stream: "[[[[..." is a JSON reader's worst case
        elif "/" in name or not os.path.isfile(path):
            self.send_text(404, "not found\n")
            return
        else:
            with open(path, "rb") as f:
                body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if "length" in r:
            self.send_header("Content-Length", str(int(r["length"])))
        elif not r.get("no_length") and not r.get("endless"):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if r.get("endless"):
            chunk = (body or b"x") * (65536 // max(1, len(body)) + 1)
            chunk = chunk[:65536]
            deadline = time.monotonic() + 60
            sent = 0
            while sent < (4 << 30) and time.monotonic() < deadline:
                self.wfile.write(chunk)
                sent += len(chunk)
            return
        if "truncate" in r:
            body = body[: int(r["truncate"])]
        if "stall_after" in r:
            body = body[: int(r["stall_after"])]
        for i in range(0, len(body), 65536):
            self.wfile.write(body[i:i + 65536])
        if "stall_after" in r:
            self.wfile.flush()
            time.sleep(60)


def write_port(port_file, port):
    # Written beside it and renamed, so a reader never sees half a number.
    tmp = port_file + ".partial"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, port_file)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, addr = super().get_request()
        # The handshake happens in the handler's thread on first read, so a client that connects
        # and never speaks TLS (a readiness probe) does not stall the accept loop.
        return self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--routes", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--cert-dir", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--bad-certificates", action="store_true")
    a = p.parse_args()

    cert, key = make_certificate(a.cert_dir)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)

    server = Server(("127.0.0.1", 0), Handler)
    server.tls = tls
    server.root = a.root
    server.routes_file = a.routes
    server.request_log = a.log
    open(a.log, "a").close()

    sys.stdout.flush()
    if a.bad_certificates:
        for suffix, make in ((".unknown-ca", make_unknown_ca_certificate),
                             (".wrong-host", make_wrong_host_certificate)):
            extra_cert, extra_key = make(a.cert_dir)
            extra_tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            extra_tls.load_cert_chain(extra_cert, extra_key)
            extra = Server(("127.0.0.1", 0), Handler)
            extra.tls = extra_tls
            extra.root = a.root
            extra.routes_file = a.routes
            extra.request_log = a.log
            threading.Thread(target=extra.serve_forever, daemon=True).start()
            write_port(a.port_file + suffix, extra.server_address[1])

    write_port(a.port_file, server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
