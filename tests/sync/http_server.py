#!/usr/bin/env python3
"""The sync tests' HTTP server: listens on 127.0.0.1 on a free port, prints the port, and
answers each path as the fetch tests need. Every request is logged to LOG as one line:
"PATH IF-NONE-MATCH IF-MODIFIED-SINCE". Exits by itself after a bounded time.

    http_server.py LOG
"""

import gzip
import http.server
import sys
import threading
import time

LIST = b"a:1.2.3.0-1.2.3.255\nb:5.6.7.8-5.6.7.8\n"
LIST2 = b"a:1.2.3.0-1.2.3.255\n"
counts = {}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="text/plain", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        with lock:
            counts[path] = counts.get(path, 0) + 1
            count = counts[path]
            with open(sys.argv[1], "a") as log:
                log.write("%s %s %s\n" % (path, self.headers.get("If-None-Match", "-"),
                                          self.headers.get("If-Modified-Since", "-")))
        if path == "/etag":
            if self.headers.get("If-None-Match") == '"v1"':
                self.send_response(304)
                self.send_header("ETag", '"v1"')
                self.end_headers()
            else:
                self.send_body(200, LIST, headers=[("ETag", '"v1"')])
        elif path == "/last-modified":
            stamp = "Wed, 30 Dec 2026 10:00:00 GMT"
            if self.headers.get("If-Modified-Since") == stamp:
                self.send_response(304)
                self.end_headers()
            else:
                self.send_body(200, LIST, headers=[("Last-Modified", stamp)])
        elif path == "/missing":
            self.send_body(404, b"not found\n")
        elif path == "/flaky":
            if count == 1:
                self.send_body(500, b"try again\n")
            else:
                self.send_body(200, LIST)
        elif path.startswith("/good-then-"):
            # The first request gets the list, later ones what the name says.
            then = path[len("/good-then-"):]
            if count == 1:
                self.send_body(200, LIST, headers=[("ETag", '"g1"')])
            elif then == "404":
                self.send_body(404, b"gone\n")
            elif then == "500":
                self.send_body(503, b"busy\n")
            elif then == "html":
                self.send_body(200, b"<!DOCTYPE html>\n<html><body>Error</body></html>\n",
                               "text/html")
            elif then == "empty":
                self.send_body(200, b"")
            else:
                self.send_body(200, LIST2, headers=[("ETag", '"g2"')])
        elif path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", str(len(LIST)))
            self.end_headers()
            self.wfile.write(LIST[:5])
            self.wfile.flush()
            time.sleep(4)
            self.wfile.write(LIST[5:])
        elif path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(LIST)
            self.wfile.flush()
            self.close_connection = True
        elif path == "/html":
            self.send_body(200, b"<html><head><title>502</title></head></html>\n", "text/html")
        elif path == "/gzip":
            if "gzip" in self.headers.get("Accept-Encoding", ""):
                self.send_body(200, gzip.compress(LIST), headers=[("Content-Encoding", "gzip")])
            else:
                self.send_body(200, LIST)
        elif path == "/list.gz":
            self.send_body(200, gzip.compress(LIST), "application/gzip")
        elif path == "/loop":
            self.send_response(302)
            self.send_header("Location", "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/huge":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 40))
            self.end_headers()
            self.wfile.write(LIST)
            self.close_connection = True
        else:
            self.send_body(404, b"no such path\n")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Timer(300, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
