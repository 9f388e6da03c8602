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

# Colour-index parameters: (class, id) -> bytes of the element after its
# colour index, None for any number of following bytes in threes.
CI = {(1, 9): 0, (5, 4): 0, (5, 14): 0, (5, 23): 0, (5, 34): None}

def check_precisions(e):
    """Every colour index at the declared colour-index precision (16 bits,
    declared in the metafile descriptor), cell arrays of byte cells."""
    prec = 8
    for cls, eid, d in e:
        if (cls, eid) == (1, 8):
            prec = ints(d)[0]
            assert prec == 16, prec
        elif (cls, eid) in CI:
            n = prec // 8
            rest = CI[(cls, eid)]
            assert len(d) >= n and (len(d) - n == rest if rest is not None else (len(d) - n) % 3 == 0), (cls, eid, d)
            assert int.from_bytes(d[:n], 'big') < 256, (cls, eid, d)
        elif (cls, eid) == (4, 9):
            nx, ny, local, mode = ints(d[12:20])
            assert local == 8 and mode == 1 and len(d) == 20 + nx * ny, (nx, ny, local, len(d))
    assert prec == 16, 'no colour-index precision declared'
    return True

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
print('head', [(c, i) for c, i, _ in e[:6]], e[2][2][1:].decode(), check_precisions(e))
print('colour', [ints(d)[0] for c, i, d in e if (c, i) == (5, 4)])
print('extent', [ints(d) for c, i, d in e if (c, i) == (2, 6)])
lines = [ints(d) for c, i, d in e if (c, i) == (4, 1)]
print('lines', [len(l) // 2 for l in lines], lines[1][:2] == lines[0][-2:])
cells = [(len(d), ints(d[:20]), d[20:]) for c, i, d in e if (c, i) == (4, 9)]
print('cells', cells[0][0], cells[0][1], list(cells[0][2]))
print('partitioned', cells[1][0], cells[1][1][6:8], set(cells[1][2]))
print('pictures', sum(1 for c, i, _ in e if (c, i) == (0, 3)), sum(1 for c, i, _ in e if (c, i) == (0, 5)), e[-1][:2])")
expect "header" "^head \[\(0, 1\), \(1, 1\), \(1, 2\), \(1, 11\), \(1, 8\), \(1, 9\)\] KWO Graphics Metafile True$" "$out"
expect "coordinate range of each picture" '^extent \[\[0, 0, 32767, 32767\], \[0, 0, 32767, 32767\]\]$' "$out"
expect "colour 1 without a map" '^colour \[1\]$' "$out"
expect "polylines of 256 and 46" '^lines \[256, 46\] True$' "$out"
expect "cell array" '^cells 28 \[100, 100, 399, 299, 399, 100, 4, 2, 8, 1\] \[0, 1, 2, 0, 3, 4, 5, 0\]$' "$out"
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
expect "coordinate range" '^VDCEXT 0 0 32767 32767 ;$' "$t"
expect "line" '^LINECOLR 5 ;$' "$t"
expect "width" '^LINEWIDTH 2\.500000 ;$' "$t"
expect "polyline" '^LINE 0 0 100 0 100 100 ;$' "$t"
same "$(tail -n 2 t.cgm | tr '\n' ' ')" 'ENDPIC ; ENDMF ; ' "text trailer"
out=$(check "
s, f = ncar(open('n.cgm', 'rb').read())
e = elements(s)
print(hex(f[0]), [hex(x) for x in f if x & 0x800], hex(f[-1]), len(f) > 3, sum(1 for c, i, _ in e if (c, i) == (0, 3)),
      check_precisions(e))")
expect "NCAR records" "^0x3400 \['0x3800', '0x3800'\] 0x3200 True 2 True$" "$out"

# An independent reader: LibreOffice opens a binary metafile with a full
# colour table (indices up to 255) and draws it: the fill, line and image
# colours of the map are on the page it makes.
command -v soffice >/dev/null || fail "LibreOffice (soffice) is not installed"
session "set_plot, 'cgm'" "device, filename = 'lo.cgm'" 'tvlct, bindgen(256), 255b - bindgen(256), bindgen(256) / 2' \
  'plot, findgen(10), color = 200, thick = 4' 'polyfill, [0.2, 0.45, 0.45], [0.5, 0.5, 0.9], /normal, color = 150' \
  "xyouts, 0.5, 0.6, 'Hello', /normal, font = 0, color = 180" \
  'tv, replicate(250b, 8, 8), 20000, 20000, xsize = 6000, ysize = 6000, /device' 'device, /close_file' exit >/dev/null
out=$(check "
e = elements(open('lo.cgm', 'rb').read())
print('text at', [ints(d[:4]) for c, i, d in e if (c, i) == (4, 4)][-1], check_precisions(e))")
expect "device text at its position" '^text at \[16384, 19660\] True$' "$out"
mkdir -p lo
timeout 300 soffice --headless "-env:UserInstallation=file://$work/lo/profile" --convert-to pdf --outdir lo lo.cgm \
  >lo/log 2>&1 || fail "LibreOffice conversion: $(cat lo/log)"
if [ -s lo/lo.pdf ]; then
  pdftoppm -png -r 50 lo/lo.pdf lo/page >>lo/log 2>&1 || fail "pdftoppm: $(cat lo/log)"
  out=$($py - <<'PY'
import glob
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sorted(glob.glob('lo/page*.png'))[0]).convert('RGB')).astype(int)
def share(rgb):
    return float((np.abs(a - rgb).sum(axis=2) < 30).mean())
print('background', share((0, 255, 0)) > 0.3, 'fill', share((150, 105, 75)) > 0.002,
      'line', share((200, 55, 100)) > 0.0005, 'image', share((250, 5, 125)) > 0.002)
PY
)
  expect "LibreOffice draws the metafile" '^background True fill True line True image True$' "$out"
else
  fail "LibreOffice made no PDF: $(cat lo/log)"
fi
finish
