#!/usr/bin/python3
"""Loopback OGC service fixture for the KWONETOGCWMS tests.

Usage: ogc_server.py PORT_FILE DIR [CERT KEY] [--proxy]
Listens on 127.0.0.1 (port 0), writes the port to PORT_FILE and serves a
table of canned answers until killed. Every request (line and headers) is
appended to DIR/requests.jsonl as one JSON object. With CERT and KEY it
speaks TLS; with --proxy it is a forward proxy that answers 407 until the
right Proxy-Authorization arrives and then forwards to the loopback target.

Routes (the path; the query selects within /wms):
  /wms?...Request=GetCapabilities  DIR/caps_<VERSION>.xml (VERSION from the query)
  /wms?...Request=GetMap           a PNG of WIDTH x HEIGHT (PIL); LAYERS=bad gives
                                   a ServiceExceptionReport, BYTES=n the HTTP tests'
                                   n-byte pattern, LAYERS=ows an OWS
                                   ExceptionReport, LAYERS=xml another XML document
  /wms?...Request=GetFeatureInfo   an HTML page
  /wcs?...Request=GetCapabilities  DIR/wcs_caps.xml
  /wcs?...Request=DescribeCoverage DIR/wcs_descov.xml (COVERAGE=bad: a ServiceExceptionReport)
  /wcs?...Request=GetCoverage      a TIFF made with PIL (COVERAGE=bad: a ServiceExceptionReport,
                                   COVERAGE=xml: an XML document that is no exception)
  /notfound                        404 with an HTML body
  /error                           500
  /redirect/N                      a chain of N redirects ending at the capabilities
  /loop                            redirects to itself
  /xxe                             DIR/caps_xxe.xml (an entity naming a local file)
  /notype                          a body without Content-Type
  /bighead                         a header of more than 8191 bytes
  /slow                            a chunked body sent slowly (for cancel; the HTTP tests' route)
  /basic, /digest                  capabilities behind basic / digest auth (user:secret)
"""
import hashlib
import io
import json
import os
import ssl
import sys
import threading
import urllib.parse
import urllib.request

# The HTTP tests' server: its handler (bodies, the /slow chunked body, the
# /bytes/N pattern) and its quiet threading server are shared.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures"))
from http_server import Handler as HttpHandler, Server  # noqa: E402

DIR = sys.argv[2]
LOCK = threading.Lock()
REALM = "kwo"
NONCE = "6b1f0a3e9c"


def log(handler):
    rec = {"line": handler.requestline, "path": handler.path,
           "headers": [[k, v] for k, v in handler.headers.items()]}
    with LOCK, open(os.path.join(DIR, "requests.jsonl"), "a") as f:
        f.write(json.dumps(rec) + "\n")


def png(w, h):
    from PIL import Image
    b = io.BytesIO()
    Image.new("RGB", (w, h), (10, 200, 30)).save(b, "PNG")
    return b.getvalue()


def tiff():
    from PIL import Image
    b = io.BytesIO()
    Image.new("L", (4, 3), 7).save(b, "TIFF")
    return b.getvalue()


SER = b"""<?xml version="1.0"?>
<ServiceExceptionReport version="1.1.1"><ServiceException code="LayerNotDefined">No layer bad</ServiceException></ServiceExceptionReport>"""
OWS = b"""<?xml version="1.0"?>
<ExceptionReport xmlns="http://www.opengis.net/ows" version="1.0.0"><Exception exceptionCode="InvalidParameterValue"><ExceptionText>bad value</ExceptionText></Exception></ExceptionReport>"""


class Handler(HttpHandler):
    def answer(self, code, body, ctype="text/xml", extra=()):
        self.send_body(body, code, ctype, extra)

    def caps(self, version):
        try:
            with open(os.path.join(DIR, "caps_%s.xml" % version), "rb") as f:
                return self.answer(200, f.read(), "application/vnd.ogc.wms_xml")
        except OSError:
            return self.answer(200, SER, "application/vnd.ogc.se_xml")

    def static(self, name, ctype):
        with open(os.path.join(DIR, name), "rb") as f:
            return self.answer(200, f.read(), ctype)

    def digest_ok(self):
        h = self.headers.get("Authorization", "")
        if not h.startswith("Digest "):
            return False
        parts = dict(p.strip().split("=", 1) for p in h[7:].split(","))
        parts = {k: v.strip('"') for k, v in parts.items()}
        ha1 = hashlib.md5(("user:%s:secret" % REALM).encode()).hexdigest()
        ha2 = hashlib.md5(("GET:%s" % parts.get("uri", "")).encode()).hexdigest()
        if "qop" in parts:
            want = hashlib.md5(":".join([ha1, parts["nonce"], parts["nc"], parts["cnonce"], parts["qop"], ha2]).encode()).hexdigest()
        else:
            want = hashlib.md5(":".join([ha1, parts.get("nonce", ""), ha2]).encode()).hexdigest()
        return parts.get("response") == want

    def do_GET(self):
        log(self)
        if PROXY:
            return self.proxy()
        u = urllib.parse.urlsplit(self.path)
        q = {k.lower(): v for k, v in urllib.parse.parse_qsl(u.query, keep_blank_values=True)}
        p = u.path
        if p == "/wms":
            req = q.get("request", "").lower()
            if req == "getcapabilities":
                return self.caps(q.get("version", ""))
            if req == "getmap":
                layers = q.get("layers", "")
                if layers == "bad":
                    return self.answer(200, SER, "application/vnd.ogc.se_xml")
                if layers == "ows":
                    return self.answer(200, OWS, "application/xml")
                if "bytes" in q:
                    return self.send_pattern(int(q["bytes"]))
                if layers == "xml":
                    return self.answer(200, b"<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml")
                return self.answer(200, png(int(q.get("width", "1")), int(q.get("height", "1"))), "image/png")
            if req == "getfeatureinfo":
                return self.answer(200, b"<html><body>feature</body></html>", "text/html; charset=UTF-8")
            return self.answer(200, SER, "application/vnd.ogc.se_xml")
        if p == "/wcs":
            req = q.get("request", "").lower()
            if req == "getcapabilities":
                return self.static("wcs_caps.xml", "application/vnd.ogc.wcs_xml")
            if req == "describecoverage":
                if q.get("coverage", "") == "bad":
                    return self.answer(200, SER, "application/vnd.ogc.se_xml")
                return self.static("wcs_descov.xml", "text/xml; charset=UTF-8")
            if req == "getcoverage":
                cov = q.get("coverage", "")
                if cov == "bad":
                    return self.answer(200, SER, "application/vnd.ogc.se_xml")
                if cov == "xml":
                    return self.answer(200, b"<other/>", "text/xml")
                return self.answer(200, tiff(), "image/tiff")
            return self.answer(200, SER, "application/vnd.ogc.se_xml")
        if p == "/notfound":
            return self.answer(404, b"<html><body>missing</body></html>", "text/html")
        if p == "/error":
            return self.answer(500, b"boom", "text/plain")
        if p.startswith("/redirect/"):
            n = int(p.split("/")[2])
            target = "/redirect/%d?%s" % (n - 1, u.query) if n > 1 else "/wms?" + u.query
            return self.answer(302, b"", "text/plain", [("Location", target)])
        if p == "/loop":
            return self.answer(302, b"", "text/plain", [("Location", "/loop?" + u.query)])
        if p == "/xxe":
            return self.static("caps_xxe.xml", "text/xml")
        if p == "/notype":
            return self.answer(200, b"plain bytes", None)
        if p == "/bighead":
            return self.answer(200, b"<x/>", "text/xml", [("X-Big", "a" * 9000)])
        if p == "/slow":
            return HttpHandler.do_GET(self)
        if p == "/basic":
            import base64
            if self.headers.get("Authorization") == "Basic " + base64.b64encode(b"user:secret").decode():
                return self.caps(q.get("version", ""))
            return self.answer(401, b"who?", "text/plain", [("WWW-Authenticate", 'Basic realm="kwo"')])
        if p == "/digest":
            if self.digest_ok():
                return self.caps(q.get("version", ""))
            return self.answer(401, b"who?", "text/plain",
                               [("WWW-Authenticate", 'Digest realm="%s", nonce="%s", qop="auth"' % (REALM, NONCE))])
        return self.answer(404, b"<html><body>no route</body></html>", "text/html")

    def proxy(self):
        import base64
        want = "Basic " + base64.b64encode(b"puser:psecret").decode()
        if self.headers.get("Proxy-Authorization") != want:
            return self.answer(407, b"proxy auth", "text/plain",
                               [("Proxy-Authenticate", 'Basic realm="proxy"')])
        u = urllib.parse.urlsplit(self.path)
        if u.hostname != "127.0.0.1":
            return self.answer(502, b"loopback only", "text/plain")
        with urllib.request.urlopen(self.path, timeout=10) as r:
            body = r.read()
            return self.answer(r.status, body, r.headers.get("Content-Type"), [("Via", "kwo-proxy")])


args = [a for a in sys.argv[3:] if a != "--proxy"]
PROXY = "--proxy" in sys.argv[3:]
srv = Server(("127.0.0.1", 0), Handler)
if len(args) == 2:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args[0], args[1])
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
tmp = sys.argv[1] + ".tmp"
with open(tmp, "w") as f:
    f.write(str(srv.server_address[1]))
os.rename(tmp, sys.argv[1])
srv.serve_forever()
