#!/usr/bin/env bash
# The CGM device: the metafile header, polylines split at 256 points, cell
# arrays with padded rows, long elements in partitions, pictures per page,
# the clear-text encoding, NCAR records and flags, the default file kwo.cgm
# completed at exit, and the refusals. A small parser in the test reads the
# binary elements back.
. "$(dirname "$0")/../lib/testlib.sh"
py=/usr/bin/python3
cd "$work"
cat >cgm.py <<'PY'
import struct

def elements(d):
    """(class, id, parameter bytes) of a binary metafile; checks the framing."""
    out, i = [], 0
    while i < len(d):
        w, = struct.unpack('>H', d[i:i + 2]); i += 2
        cls, eid, n = w >> 12, (w >> 5) & 0x7f, w & 31
        data = b''
        if n < 31:
            data = d[i:i + n]; i += n + (n % 2)
        else:
            while True:
                p, = struct.unpack('>H', d[i:i + 2]); i += 2
                size = p & 0x7fff
                data += d[i:i + size]; i += size
                if not p & 0x8000:
                    i += size % 2
                    break
        out.append((cls, eid, data))
    assert i == len(d), "element framing ends at %d of %d" % (i, len(d))
    return out

def ints(b):
    return list(struct.unpack('>%dh' % (len(b) // 2), b[:len(b) // 2 * 2]))

def ncar(d):
    """The binary stream and the flags of each 1440-byte record."""
    assert len(d) % 1440 == 0
    stream, flags = b'', []
    for r in range(0, len(d), 1440):
        n, f = struct.unpack('>HH', d[r:r + 4])
        stream += d[r + 4:r + 4 + n]
        flags.append(f)
    return stream, flags
PY
check() { $py -c "import sys; sys.path.insert(0, '.'); from cgm import *; $1"; }

out=$(session "set_plot, 'cgm'" 'plots, findgen(301) * 10, (findgen(301) mod 2) * 10, /device, color = 5' \
  'polyfill, [0, 500, 500], [0, 0, 500], /device' 'tv, bindgen(3, 2), 100, 100, xsize = 300, ysize = 200, /device' \
  'erase' 'tv, bytarr(200, 200) + 7B, 0, 0, xsize = 100, ysize = 100, /device' \
  "device, /text" "device, encoding = 5" "device, colors = 1" exit)
expect "warned once" '^% Warning - No colormap has been loaded into CGM driver\.$' "$out"
same "$(grep -c 'No colormap' <<<"$out")" 1 "one warning"
expect "encoding locked" 'Encoding type cannot be changed on open CGM file\.' "$out"
expect "bad colors" 'maximum colors \(range = 2 to 256\)' "$out"
[ -f kwo.cgm ] || fail "kwo.cgm not written"
out=$(check "
e = elements(open('kwo.cgm', 'rb').read())
print('head', [(c, i) for c, i, _ in e[:5]], e[2][2][1:].decode())
print('colour', [d[0] for c, i, d in e if (c, i) == (5, 4)])
lines = [ints(d) for c, i, d in e if (c, i) == (4, 1)]
print('lines', [len(l) // 2 for l in lines], lines[1][:2] == lines[0][-2:])
cells = [(len(d), ints(d[:20]), d[20:]) for c, i, d in e if (c, i) == (4, 9)]
print('cells', cells[0][0], cells[0][1], list(cells[0][2]))
print('partitioned', cells[1][0], cells[1][1][6:8], set(cells[1][2]))
print('pictures', sum(1 for c, i, _ in e if (c, i) == (0, 3)), sum(1 for c, i, _ in e if (c, i) == (0, 5)), e[-1][:2])")
expect "header" "^head \[\(0, 1\), \(1, 1\), \(1, 2\), \(1, 11\), \(1, 9\)\] KWO Graphics Metafile$" "$out"
expect "colour 1 without a map" '^colour \[1\]$' "$out"
expect "polylines of 256 and 46" '^lines \[256, 46\] True$' "$out"
expect "cell array" '^cells 28 \[100, 100, 399, 299, 399, 100, 4, 2, 0, 1\] \[0, 1, 2, 0, 3, 4, 5, 0\]$' "$out"
expect "long cell array" '^partitioned 40020 \[200, 200\] \{7\}$' "$out"
expect "two pictures, completed at exit" '^pictures 2 2 \(0, 2\)$' "$out"

# Clear text and NCAR.
session "set_plot, 'cgm'" "device, /text, filename = 't.cgm'" 'tvlct, 255, 0, 0, 5' \
  'plots, [0, 100, 100], [0, 0, 100], /device, color = 5, thick = 2.5' 'device, /close_file' \
  "device, /ncar, filename = 'n.cgm'" 'plots, [0, 100], [0, 0], /device' 'erase' \
  'plots, findgen(2000), findgen(2000) mod 7, /device' 'device, /close_file' exit >/dev/null
t=$(cat t.cgm)
expect "text header" $'^BEGMF \'\' ;\nMFVERSION 1 ;\nMFDESC "KWO Graphics Metafile" ;\nMFELEMLIST drawingplus ;\nMAXCOLRINDEX 255 ;$' "$(head -n 5 t.cgm)"
expect "colour table" '^COLRTABLE 5 255 0 0 ;$' "$t"
expect "line" '^LINECOLR 5 ;$' "$t"
expect "width" '^LINEWIDTH 2\.500000 ;$' "$t"
expect "polyline" '^LINE 0 0 100 0 100 100 ;$' "$t"
same "$(tail -n 2 t.cgm | tr '\n' ' ')" 'ENDPIC ; ENDMF ; ' "text trailer"
out=$(check "
s, f = ncar(open('n.cgm', 'rb').read())
e = elements(s)
print(hex(f[0]), [hex(x) for x in f if x & 0x800], hex(f[-1]), len(f) > 3, sum(1 for c, i, _ in e if (c, i) == (0, 3)))")
expect "NCAR records" "^0x3400 \['0x3800', '0x3800'\] 0x3200 True 2$" "$out"
finish
