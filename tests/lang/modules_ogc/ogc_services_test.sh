#!/usr/bin/env bash
# KWONETOGCWMS and KWONETOGCWCS against a loopback OGC service (ogc_server.py: plain, TLS with a
# certificate made here, and a forward proxy): properties, PARSEURL (checked
# with urllib.parse.urlsplit), capabilities of 1.1.0/1.1.1/1.3.0 (counts from
# xmllint, layers compared with OWSLib), maps (checked with file and PIL),
# errors, callbacks and cancel, headers, authentication, proxy and TLS. The
# exact queries sent are read back from the server's request log.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
dir=$work/ogc
mkdir -p "$dir"
cp "$here"/fixtures/*.xml "$dir/"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1 || { echo "FAIL: no certificate"; exit 1; }
"$py" "$here/ogc_server.py" "$dir/port" "$dir" &
plain=$!
"$py" "$here/ogc_server.py" "$dir/tlsport" "$dir" "$dir/cert.pem" "$dir/key.pem" &
tls=$!
"$py" "$here/ogc_server.py" "$dir/proxyport" "$dir" --proxy &
proxy=$!
trap 'stop_job $plain $tls $proxy; wait $plain $tls $proxy 2>/dev/null; rm -rf "$work"' EXIT
# Each server writes its port once it listens; the wait is a hang guard.
for _ in $(seq $((600 * KWO_TEST_TIME_SCALE))); do
  [ -f "$dir/port" ] && [ -f "$dir/tlsport" ] && [ -f "$dir/proxyport" ] && break
  kill -0 $plain 2>/dev/null && kill -0 $tls 2>/dev/null && kill -0 $proxy 2>/dev/null || break
  sleep 0.1
done
[ -f "$dir/port" ] && [ -f "$dir/tlsport" ] && [ -f "$dir/proxyport" ] || { echo "FAIL: a server did not start"; exit 1; }
port=$(cat "$dir/port")

# Cross-check tables: PARSEURL's first four parts from urlsplit, the prefix
# and suffix written out; layer counts from xmllint.
"$py" - "$dir/parseurl.txt" <<'PY'
import sys, urllib.parse
cases = [
    ("http://example.org/wms?SERVICE=WMS&REQUEST=GetMap", "", ""),
    ("https://maps.example.org:8443/cgi-bin/mapserv?map=/x.map&SERVICE=WMS&VERSION=1.1.1&REQUEST=GetCapabilities&extra=1",
     "map=/x.map", "extra=1"),
    ("http://h/p/q?a=1&SERVICE=WCS&b=2&VERSION=1.0.0&REQUEST=GetCoverage&c=3", "a=1&b=2", "c=3"),
    ("http://user:pw@h:81/p?x=1", "", "x=1"),
    ("http://h/p?", "", ""),
]
with open(sys.argv[1], "w") as f:
    for url, prefix, suffix in cases:
        u = urllib.parse.urlsplit(url)
        port = str(u.port) if u.port else "80"
        f.write("|".join([url, u.scheme, u.hostname, port, u.path.lstrip("/"), prefix, suffix]) + "\n")
PY
"$py" -c "
import sys
body = ''.join('<Layer><Name>n%d</Name></Layer>' % i for i in range(32999))
open(sys.argv[1], 'w').write('<WMT_MS_Capabilities version=\"1.1.1\"><Capability><Layer><Title>Top</Title>' + body + '</Layer></Capability></WMT_MS_Capabilities>')
" "$dir/caps_many.xml"
: >"$dir/counts.txt"
for v in 1.1.0 1.1.1 1.3.0; do
  n=$(xmllint --xpath "count(//*[local-name()='Layer'])" "$dir/caps_$v.xml")
  echo "$v|$n" >>"$dir/counts.txt"
done

out=$(cd "$dir" && printf '!quiet = 1\nogc_cases\nwcs_cases\nogc_dump_layers\nkwo_test_summary\nexit\n' |
  OGC_PORT=$port OGC_TLS_PORT=$(cat "$dir/tlsport") OGC_PROXY_PORT=$(cat "$dir/proxyport") OGC_DIR="$dir" \
  KWO_PATH="$here/../lib:$here/fixtures" timeout 120 "$KWO" -quiet 2>&1)
echo "$out" | grep "^KWO-TEST-SUMMARY"
expect "summary" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
reject "failed checks" 'KWO-TEST-FAIL' "$out"
reject "sanitizer reports" "runtime error|AddressSanitizer|LeakSanitizer" "$out"

# The exact queries sent.
log=$dir/requests.jsonl
q() { grep -c -F -- "$1" "$log"; }
[ "$(q '"GET /wms?Version=1.1.1&Service=WMS&Request=GetCapabilities HTTP/1.1"')" -ge 1 ] || fail "1.1.1 GetCapabilities query"
[ "$(q '"GET /wms?Version=1.3.0&Service=WMS&Request=GetCapabilities HTTP/1.1"')" -ge 1 ] || fail "1.3.0 GetCapabilities query"
[ "$(q '"GET /wms?Version=1.1.1&Service=WMS&Request=GetMap&LAYERS=a&STYLES=&SRS=EPSG:4326&BBOX=0,0,1,1&WIDTH=10&HEIGHT=10&FORMAT=image/png HTTP/1.1"')" -ge 1 ] || fail "GetMap query"
[ "$(q '"GET /wms?Version=1.3.0&Service=WMS&Request=GetFeatureInfo&QUERY_LAYERS=a&I=1&J=1 HTTP/1.1"')" -eq 1 ] || fail "1.3.0 GetFeatureInfo query"
[ "$(q '"GET /wms?Request=GetCapabilities&Version=1.1.0 HTTP/1.1"')" -eq 1 ] || fail "FROM_URL sent unchanged"
[ "$(q '"GET /wms?Version=1.1.1&Service=WMS&Request=GetMap&LAYERS=a%23b&WIDTH=3&HEIGHT=2&FORMAT=image/png&MARK=hash HTTP/1.1"')" -eq 1 ] || fail "# sent as %23"
[ "$(q '"GET /wms?Version=1.1.1&Service=WMS&Request=GetMap&LAYERS=a%0Ab&WIDTH=3&HEIGHT=2&FORMAT=image/png&MARK=ctl HTTP/1.1"')" -eq 1 ] || fail "line feed sent as %0A"
grep -q '"User-Agent", "curl/[0-9.]* KWO"' "$log" || fail "user agent"
[ "$(q '"GET /wcs?Version=1.0.0&Service=WCS&Request=GetCapabilities HTTP/1.1"')" -ge 1 ] || fail "WCS GetCapabilities query"
[ "$(q '"GET /wcs?Version=1.0.0&Service=WCS&Request=DescribeCoverage&Coverage=dem,sst,x HTTP/1.1"')" -eq 1 ] || fail "Coverage=a,b,c"
[ "$(q '"GET /wcs?Version=1.0.0&Service=WCS&Request=DescribeCoverage&Coverage=dem HTTP/1.1"')" -eq 1 ] || fail "Coverage=a"
[ "$(q '"GET /wcs?Version=1.0.0&Service=WCS&Request=DescribeCoverage&Coverage=a%26b%3Dc,x%2Cy,p%2Bq%25%23,ns:dem HTTP/1.1"')" -eq 1 ] ||
  fail "Coverage names encoded"
[ "$(q '"GET /wcs?Version=1.0.0&Service=WCS&Request=GetCoverage&COVERAGE=dem&CRS=EPSG:4326&BBOX=0,0,1,1&WIDTH=4&HEIGHT=3&FORMAT=GeoTIFF HTTP/1.1"')" -eq 1 ] || fail "GetCoverage query"
"$py" - "$log" <<'PY' || fail "headers apply to one request"
import json, sys
recs = [json.loads(l) for l in open(sys.argv[1])]
def hdrs(mark):
    r = [x for x in recs if "MARK=" + mark in x["path"]]
    assert len(r) == 1, mark
    return {k for k, v in r[0]["headers"]}
assert {"X-Kwo-A", "X-Kwo-B"} <= hdrs("headers1")
assert not ({"X-Kwo-A", "X-Kwo-B", "X-Kwo-C"} & hdrs("headers2"))
assert {"X-Kwo-D", "X-Kwo-E", "X-Kwo-F"} <= hdrs("headers3")
assert not any("smuggled" in x["path"] for x in recs), "a header text made a request"
assert sum(1 for x in recs if x["path"].startswith("/loop")) == 21, "redirect limit"
PY

# Map files: file and PIL; store mode 0600.
store=$HOME/.kwo/kwo/ogc_user_files_wms
[ -f "$store/map.xml" ] || fail "SVG map kept"
mode=$(stat -c %a "$store/cap.xml")
same "$mode" 600 "store file mode of cap.xml"
mode=$(stat -c %a "$store/feature.html")
same "$mode" 600 "store file mode of feature.html"
out2=$(cd "$dir" && printf "o = obj_new('KWONETOGCWMS', url_hostname='127.0.0.1', url_port=$port, url_path='wms')\nprint, o->getmap('LAYERS=a&STYLES=&SRS=EPSG:4326&BBOX=0,0,1,1&WIDTH=10&HEIGHT=10&FORMAT=image/png')\nprint, o->getmap('LAYERS=a&WIDTH=31&HEIGHT=7&FORMAT=image/png')\nexit\n" |
  timeout 60 "$KWO" -quiet 2>&1)
expect "map path" "^$store/map.png\$" "$out2"
file "$store/map.png" | grep -q 'PNG image data, 31 x 7' || fail "file does not see a 31 x 7 PNG: $(file "$store/map.png")"
"$py" -c "from PIL import Image; im = Image.open('$store/map.png'); assert im.size == (31, 7) and im.getpixel((3, 3)) == (10, 200, 30)" ||
  fail "PIL check of the map"
same "$(stat -c %a "$store/map.png")" 600 "store file mode of map.png"
wcs=$HOME/.kwo/kwo/ogc_user_files_wcs
file "$wcs/cov.tiff" | grep -q 'TIFF image data' || fail "file does not see a TIFF: $(file "$wcs/cov.tiff")"
"$py" -c "from PIL import Image; im = Image.open('$wcs/cov.tiff'); assert im.size == (4, 3) and im.getpixel((1, 1)) == 7" ||
  fail "PIL check of the coverage"
same "$(stat -c %a "$wcs/cov.tiff")" 600 "store file mode of cov.tiff"

# OWSLib reads the same documents: names, titles, parents, SRS sets, boxes,
# styles and formats agree (sets where its rules differ).
"$py" - "$dir" <<'PY' || fail "OWSLib cross-check"
import sys
from owslib.wms import WebMapService
d = sys.argv[1]
ours = [l.rstrip("\n").split("|") for l in open(d + "/ours.txt")]
lists = lambda t: [x for x in t.split(";") if x]
# Two Title elements of one layer are joined here; OWSLib keeps the first.
same_title = lambda ours, theirs: ours == theirs or ours.startswith(theirs + " ")
for v in ("1.1.1", "1.3.0"):
    w = WebMapService("http://127.0.0.1/wms", version=v, xml=open("%s/caps_%s.xml" % (d, v), "rb").read())
    layers = {r[1]: r for r in ours if r[0] == v}
    assert len(w.contents) >= 2, v
    for key, lay in w.contents.items():
        o = [r for t, r in layers.items() if same_title(t, lay.title)][0]
        if o[2]:
            assert o[2] == lay.name, (v, o[2], lay.name)
        assert same_title(o[3], lay.parent.title if lay.parent is not None else ""), (v, lay.title, "parent")
        assert {s.upper() for s in lists(o[4])} == {w.upper() for s in lay.crsOptions for w in s.split(",")}, (v, lay.title, o[4], lay.crsOptions)
        assert set(lists(o[5])) == set(lay.styles), (v, lay.title, o[5], list(lay.styles))
        if lay.boundingBoxWGS84:
            assert [float(x) for x in lists(o[6])] == [float(x) for x in lay.boundingBoxWGS84], (v, lay.title, o[6])
        assert lists(o[7]) == w.getOperationByName("GetMap").formatOptions, (v, o[7])
PY
[ $fails -gt 0 ] && echo "$out" | head -100
finish
