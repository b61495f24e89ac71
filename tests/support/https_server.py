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
  "stream":     answer 200 with no Content-Length and this many bytes of "[" (an endless
                body, bounded so that the server always stops by itself)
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
        if "stream" in r:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"[" * 65536
            left = int(r["stream"])
            try:
                while left > 0:
                    n = min(left, len(chunk))
                    self.wfile.write(chunk[:n])
                    left -= n
            except OSError:
                pass  # the client hung up, as it should
            self.close_connection = True
            return
        if "redirect" in r:
            self.send_text(302, "moved\n", [("Location", r["redirect"])])
            return
        name = r.get("file", self.path.split("?", 1)[0].lstrip("/"))
        path = os.path.join(self.server.root, name)
        if "/" in name or not os.path.isfile(path):
            self.send_text(404, "not found\n")
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if not r.get("no_length"):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if "truncate" in r:
            body = body[: int(r["truncate"])]
        for i in range(0, len(body), 65536):
            self.wfile.write(body[i:i + 65536])
        self.close_connection = True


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

    tmp = a.port_file + ".partial"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, a.port_file)
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
