#!/usr/bin/env bash
# Times the OGC client beside its references:
#  - GETCAPABILITIES(FROM_FILE=) and GETLAYERS() of a generated WMS 1.1.1
#    document of 20 000 layers, beside OWSLib's WebMapService(xml=...)
#    listing its contents;
#  - GETMAP of a 50 MB body from the loopback fixture server, beside the curl
#    command line fetching the same URL into a file (best of three runs,
#    each a process of its own).
# Usage: bench/ogc_bench.sh [path/to/kwo]
set -u
here=$(cd "$(dirname "$0")" && pwd)
kwo=${1:-$here/../build/bin/kwo}
py=/usr/bin/python3
tmp=$(mktemp -d)
export HOME=$tmp/home
mkdir -p "$HOME"
server_pid=
trap '[ -n "$server_pid" ] && kill $server_pid 2>/dev/null; rm -rf "$tmp"' EXIT

"$py" - "$tmp/big.xml" <<'PY'
import sys
out = ['<?xml version="1.0" encoding="UTF-8"?>\n<WMT_MS_Capabilities version="1.1.1">',
       '<Service><Name>OGC:WMS</Name><Title>Bench</Title></Service><Capability><Request>',
       '<GetMap><Format>image/png</Format><Format>image/jpeg</Format></GetMap>',
       '<GetFeatureInfo><Format>text/html</Format></GetFeatureInfo></Request>',
       '<Layer><Title>Root</Title><SRS>EPSG:4326</SRS>',
       '<LatLonBoundingBox minx="-180" miny="-90" maxx="180" maxy="90"/>']
for g in range(200):
    out.append('<Layer><Name>group%d</Name><Title>Group %d</Title><SRS>EPSG:3857</SRS>' % (g, g))
    for i in range(99):
        out.append('<Layer queryable="1"><Name>g%d_l%d</Name><Title>Layer %d of group %d</Title>'
                   '<Abstract>A generated layer for the benchmark, with some text to read.</Abstract>'
                   '<KeywordList><Keyword>bench</Keyword><Keyword>k%d</Keyword></KeywordList>'
                   '<SRS>EPSG:26986</SRS>'
                   '<BoundingBox SRS="EPSG:4326" minx="%d" miny="-1" maxx="%d" maxy="1"/>'
                   '<Style><Name>default</Name><Title>Default</Title><LegendURL width="20" height="20">'
                   '<Format>image/png</Format><OnlineResource xmlns:xlink="http://www.w3.org/1999/xlink" '
                   'xlink:href="http://127.0.0.1/legend?l=%d"/></LegendURL></Style></Layer>'
                   % (g, i, i, g, i, i, i + 1, i))
    out.append('</Layer>')
out.append('</Layer></Capability></WMT_MS_Capabilities>\n')
open(sys.argv[1], "w").write("\n".join(out))
PY
size=$(stat -c %s "$tmp/big.xml")

best() { sort -g | head -1; }

# Best of five rounds in one process on each side (the XML library's start
# and Python's imports are outside the timing).
kwo_caps=$(printf "o = obj_new('KWONETOGCWMS')\nt = dblarr(5)\nfor i = 0, 4 do begin & t0 = systime(1) & n = o->getcapabilities(from_file='%s') & l = o->getlayers() & t[i] = systime(1) - t0 & endfor\nif n_elements(l) ne 20001 then print, 'wrong count' else print, min(t), format='(f0.4)'\nexit\n" "$tmp/big.xml" |
  "$kwo" -quiet 2>&1 | tail -1)
py_caps=$("$py" - "$tmp/big.xml" <<'PY'
import sys, time
from owslib.wms import WebMapService
data = open(sys.argv[1], "rb").read()
best = None
for _ in range(5):
    t0 = time.perf_counter()
    w = WebMapService("http://127.0.0.1/wms", version="1.1.1", xml=data)
    names = [(k, l.title, l.crsOptions, l.styles) for k, l in w.contents.items()]
    t = time.perf_counter() - t0
    best = t if best is None else min(best, t)
print("%.4f" % best)
PY
)

mkdir -p "$tmp/srv"
"$py" "$here/../tests/lang/modules_ogc/ogc_server.py" "$tmp/port" "$tmp/srv" &
server_pid=$!
for _ in $(seq 100); do [ -f "$tmp/port" ] && break; sleep 0.1; done
port=$(cat "$tmp/port")
n=$((50 * 1024 * 1024))
query="Version=1.1.1&Service=WMS&Request=GetMap&LAYERS=big&BYTES=$n"
kwo_map=$(for _ in 1 2 3; do
  printf "o = obj_new('KWONETOGCWMS', url_hostname='127.0.0.1', url_port=%s, url_path='wms')\nt0 = systime(1)\nf = o->getmap('LAYERS=big&BYTES=%s')\nt = systime(1) - t0\nprint, t, format='(f0.4)'\nexit\n" "$port" "$n" |
    "$kwo" -quiet 2>&1 | tail -1
done | best)
got=$(stat -c %s "$HOME/.kwo/kwo/ogc_user_files_wms/map.octet-stream")
curl_map=$(for _ in 1 2 3; do
  curl -s -o "$tmp/curl.png" -w '%{time_total}\n' "http://127.0.0.1:$port/wms?$query"
done | best)

printf '%-58s %10s %10s %8s\n' "operation" "kwo (s)" "ref (s)" "ref/kwo"
printf '%-58s %10s %10s %8s\n' "GETCAPABILITIES(FROM_FILE=)+GETLAYERS, 20001 layers, $((size / 1000000)) MB" \
  "$kwo_caps" "$py_caps" "$(awk -v a="$kwo_caps" -v b="$py_caps" 'BEGIN { printf "%.1f", b / a }')"
printf '%-58s %10s %10s %8s\n' "GETMAP, 50 MB body ($got bytes) vs curl" \
  "$kwo_map" "$curl_map" "$(awk -v a="$kwo_map" -v b="$curl_map" 'BEGIN { printf "%.2f", b / a }')"
