#!/usr/bin/python3
"""Loopback HTTP server for the browser harness tests, 127.0.0.1 only.

Usage: browser_fixture.py PORT_FILE ROOT
Writes its port to PORT_FILE and serves until killed:
  /static/NAME   the file ROOT/NAME (text/html)
  /frames        a page with one inner frame (/static/inner.html)
  /redirect      302 to /static/page.html
  /delay         a page whose headers come after 3 s
  /slow          a page whose body takes about 3 s to arrive
  /download      a 20-byte attachment named "../x"
  /bigdownload   an attachment named "big.bin" that trickles for 60 s
"""
import http.server
import os
import socketserver
import sys
import time

# The HTTP tests' fixture gives the handler base and its reply helper.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures"))
import http_server  # noqa: E402


class Handler(http_server.Handler):
    def body(self, data, ctype="text/html", extra=()):
        self.send_body(data, 200, ctype, extra)

    def empty(self, code, extra=()):
        self.send_response(code)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        root = self.server.root
        p = self.path
        try:
            if p.startswith("/static/"):
                name = os.path.basename(p[len("/static/"):])
                with open(os.path.join(root, name), "rb") as f:
                    self.body(f.read())
            elif p == "/favicon.ico":
                self.empty(404)
            elif p == "/frames":
                self.body(b"<html><body><p>outer</p><iframe src='/static/inner.html'></iframe></body></html>")
            elif p == "/redirect":
                self.empty(302, [("Location", "/static/page.html")])
            elif p == "/delay":
                time.sleep(3)
                self.body(b"<html><body>late</body></html>")
            elif p == "/slow":
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for i in range(30):
                    chunk = ("<p>%d</p>" % i).encode()
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    self.wfile.flush()
                    time.sleep(0.1)
                self.wfile.write(b"0\r\n\r\n")
            elif p == "/download":
                self.body(b"0123456789abcdefghij", "application/octet-stream",
                          [("Content-Disposition", 'attachment; filename="../x"')])
            elif p == "/bigdownload":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", 'attachment; filename="big.bin"')
                self.send_header("Content-Length", str(600 * 1000))
                self.end_headers()
                for _ in range(600):
                    self.wfile.write(b"x" * 1000)
                    self.wfile.flush()
                    time.sleep(0.1)
            else:
                self.empty(404)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    server.root = sys.argv[2]
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
