#!/usr/bin/env python3
"""HTTP server for the download tests: behaviours no stock server has.

Binds 127.0.0.1 on a free port, prints "PORT <n>" and serves until killed.
Every request is appended to the log file given as the first argument as
"<path> range=<Range or -> auth=<yes|no> host=<Host>".

Bodies are the bytes i % 251 for i in 0..size-1.
  /stall?size=N&at=M          first answer stops after M bytes; range answers are proper 206
  /ignore-range?size=N&at=M   like /stall, but range answers are 200 with the whole body
  /wrong-range?size=N&at=M    like /stall, but range answers claim to start at byte 0
  /stall-always?size=N&at=M   every answer, ranged or not, stops after M bytes
  /disappear?size=N&at=M      closes the connection after M bytes
  /loop-a, /loop-b            redirect to each other
  /chain/K                    redirects to /chain/K-1; /chain/0 is a 5 byte body
  /redirect?to=URL            redirects to URL
  /forward/PORT/PATH?QUERY    redirects to http://127.0.0.1:PORT/PATH?QUERY
  /auth-always                401 on every request
  /auth-redirect?to=URL       401 without "user:secret", else redirects to URL
  /need-auth                  401 without credentials, 200 "ok" with any
  /empty                      200 with an empty body
  /silent/...                 reads the request and never answers
  /chain-repo/N/Updates.xml   an index whose action adds the repository ../N+1
"""
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG = sys.argv[1] if len(sys.argv) > 1 else None
GOOD_AUTH = "Basic dXNlcjpzZWNyZXQ="  # user:secret


def body(size, start=0):
    return bytes((i % 251) for i in range(start, size))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def record(self):
        if LOG:
            with open(LOG, "a") as f:
                f.write("%s range=%s auth=%s host=%s\n" % (
                    self.path, self.headers.get("Range", "-"),
                    "yes" if self.headers.get("Authorization") else "no",
                    self.headers.get("Host", "-")))

    def send_plain(self, code, data=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def redirect(self, location):
        self.send_plain(302, b"moved", [("Location", location)])

    def partial(self, size, start, stop_after, code, content_range=None):
        """Send headers for the body from start, then at most stop_after bytes."""
        self.send_response(code)
        self.send_header("Content-Length", str(size - start))
        self.send_header("Accept-Ranges", "bytes")
        if content_range:
            self.send_header("Content-Range", content_range)
        self.end_headers()
        data = body(size, start)
        if stop_after is None:
            self.wfile.write(data)
            return
        self.wfile.write(data[:stop_after])
        self.wfile.flush()
        time.sleep(120)  # stall; the client gives up on this connection

    def do_GET(self):
        self.record()
        url = urllib.parse.urlparse(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        path = url.path
        size = int(q.get("size", "0"))
        at = int(q.get("at", "0"))
        rng = self.headers.get("Range")
        start = None
        if rng and rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])

        if path == "/stall":
            if start is None:
                return self.partial(size, 0, at, 200)
            return self.partial(size, start, None, 206, "bytes %d-%d/%d" % (start, size - 1, size))
        if path == "/ignore-range":
            if start is None:
                return self.partial(size, 0, at, 200)
            return self.partial(size, 0, None, 200)
        if path == "/wrong-range":
            if start is None:
                return self.partial(size, 0, at, 200)
            return self.partial(size, 0, None, 206, "bytes 0-%d/%d" % (size - 1, size))
        if path == "/stall-always":
            if start is None:
                return self.partial(size, 0, at, 200)
            return self.partial(size, start, at, 206, "bytes %d-%d/%d" % (start, size - 1, size))
        if path == "/disappear":
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(body(size)[:at])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if path == "/loop-a":
            return self.redirect("/loop-b")
        if path == "/loop-b":
            return self.redirect("/loop-a")
        if path.startswith("/chain/"):
            k = int(path[len("/chain/"):])
            if k == 0:
                return self.send_plain(200, b"chain")
            return self.redirect("/chain/%d" % (k - 1))
        if path == "/redirect":
            return self.redirect(q["to"])
        if path.startswith("/forward/"):
            port, _, rest = path[len("/forward/"):].partition("/")
            target = "http://127.0.0.1:%s/%s" % (port, rest)
            if url.query:
                target += "?" + url.query
            return self.redirect(target)
        if path == "/auth-always":
            return self.send_plain(401, b"no", [("WWW-Authenticate", 'Basic realm="Always"')])
        if path == "/auth-redirect":
            if self.headers.get("Authorization") != GOOD_AUTH:
                return self.send_plain(401, b"no", [("WWW-Authenticate", 'Basic realm="Redirect"')])
            return self.redirect(q["to"])
        if path == "/need-auth":
            if not self.headers.get("Authorization"):
                return self.send_plain(401, b"no", [("WWW-Authenticate", 'Basic realm="Other"')])
            return self.send_plain(200, b"ok")
        if path == "/empty":
            return self.send_plain(200, b"")
        if path.startswith("/chain-repo/") and path.endswith("/Updates.xml"):
            n = int(path.split("/")[2])
            return self.send_plain(200, (
                "<Updates><ApplicationName>A</ApplicationName><ApplicationVersion>1</ApplicationVersion>"
                "<RepositoryUpdate><Repository action=\"add\" url=\"../%d\"/></RepositoryUpdate>"
                "</Updates>" % (n + 1)).encode())
        if path.startswith("/silent/"):
            time.sleep(120)
            return
        self.send_plain(404, b"not found")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
