#!/usr/bin/env bash
# The PCL device: the page set-up and raster rows of each writer (plain,
# compressed with method switches, positioned runs), landscape, colour
# planes, resolution, images dithered into the page, the default file kwo.pcl
# completed at exit. A small parser in the test decodes the files (run-length
# and TIFF PackBits rows included) back into pages whose pixels are checked.
. "$(dirname "$0")/../lib/testlib.sh"
py=/usr/bin/python3
cd "$work"
cat >pcl.py <<'PY'
import re, sys

def packbits(b):
    out, i = bytearray(), 0
    while i < len(b):
        n = b[i] - 256 if b[i] > 127 else b[i]
        i += 1
        if n >= 0:
            out += b[i:i + n + 1]; i += n + 1
        elif n != -128:
            out += bytes([b[i]]) * (1 - n); i += 1
    return bytes(out)

def parse(d):
    """Commands (text) and decoded rows (plane letter, bytes, position)."""
    cmds, rows, i, method, pos = [], [], 0, 0, None
    while i < len(d):
        assert d[i] == 27, "expected ESC at %d" % i
        if d[i + 1] in b'E9':
            cmds.append(chr(d[i + 1])); i += 2; continue
        head = chr(d[i + 1]) + chr(d[i + 2]); i += 3
        while True:
            m = re.match(rb'[-+]?[0-9]*', d[i:])
            val = int(m.group(0) or b'0'); i += len(m.group(0))
            term = chr(d[i]); i += 1
            cmd = head + term.upper()
            cmds.append('%s%d' % (cmd, val))
            if cmd == '*bM':
                method = val
            elif cmd == '*pX':
                pos = [val, None]
            elif cmd == '*pY':
                pos[1] = val
            elif cmd in ('*bW', '*bV'):
                data = d[i:i + val]; i += val
                if method == 1:
                    data = b''.join(bytes([data[k + 1]]) * (data[k] + 1) for k in range(0, len(data), 2))
                elif method == 2:
                    data = packbits(data)
                rows.append((term.upper(), data, tuple(pos) if pos else None))
            if term.isupper():
                break
    return cmds, rows

def page(rows, width_bytes):
    """Rows of a sequential raster (top first) padded to the width."""
    return [r[1] + bytes(width_bytes - len(r[1])) for r in rows]

def bit(row, x):
    return (row[x // 8] >> (7 - x % 8)) & 1
PY
# run NAME STATEMENTS...: a session; then python CODE over the file NAME.
check() { $py -c "import sys; sys.path.insert(0, '.'); from pcl import *; $1" "${@:2}"; }

# Default file, plain writer: a line at y 750 from x 100 to 1000.
session "set_plot, 'pcl'" 'plots, [100, 1000], [750, 750], /device' exit >/dev/null
[ -f kwo.pcl ] || fail "kwo.pcl not written"
out=$(check "
c, r = parse(open('kwo.pcl', 'rb').read())
print(' '.join(c[:7]), c[-2:], len(r), {x[0] for x in r})
p = page(r, 263)
print([x for x in range(2100) if bit(p[1499 - 750], x)] == list(range(100, 1001)), sum(map(len, (x[1] for x in r))))")
expect "set-up" "^E \*tR300 9 &lE0 \*pX150 \*pY300 \*rA1 \['\*rB0', 'E'\] 1500 \{'W'\}$" "$out"
expect "line pixels, rows trimmed" '^True 126$' "$out"

# Compressed writer: method switches, decoded rows equal the plain page.
session "set_plot, 'pcl'" "device, filename = 'p.pcl'" 'plots, [0, 2099], [10, 10], /device' \
  'polyfill, [200, 1900, 1900, 200], [200, 200, 1300, 1300], /device' \
  'tv, bindgen(64, 64) * 4B, 1000, 100' 'device, /close_file' \
  "device, filename = 'o.pcl', optimize = 1" 'plots, [0, 2099], [10, 10], /device' \
  'polyfill, [200, 1900, 1900, 200], [200, 200, 1300, 1300], /device' \
  'tv, bindgen(64, 64) * 4B, 1000, 100' 'device, optimize = 2, /close_file' \
  "device, filename = 's.pcl'" 'plots, [0, 2099], [10, 10], /device' \
  'polyfill, [200, 1900, 1900, 200], [200, 200, 1300, 1300], /device' \
  'plots, [0, 7], [100, 100], /device' 'plots, [80, 87], [100, 100], /device' 'device, /close_file' exit >/dev/null
out=$(check "
cp, rp = parse(open('p.pcl', 'rb').read())
co, ro = parse(open('o.pcl', 'rb').read())
print('methods', sorted({x for x in co if x.startswith('*bM')}), co.count('*bM0') >= 1)
print('same', page(rp, 263) == page(ro, 263), len(open('o.pcl', 'rb').read()) < len(open('p.pcl', 'rb').read()))
p = page(rp, 263)
print('fill', bit(p[1499 - 700], 1000), bit(p[1499 - 700], 100), 'image', 0 < sum(bit(p[1499 - 130], x) for x in range(1000, 1064)) < 64)")
expect "method switches" "^methods \['\*bM0', '\*bM1', '\*bM2'\] True$" "$out"
expect "compressed decodes to plain" '^same True True$' "$out"
expect "fill and dithered image" '^fill 1 0 image True$' "$out"
out=$(check "
c, r = parse(open('s.pcl', 'rb').read())
print('no raster start before runs', c[:4], 'empty rows', sum(1 for x in r if not x[1].strip(bytes(1))))
runs = [(x[2], len(x[1])) for x in r if x[2][1] == 300 + 1499 - 100]
print('merged', runs)")
expect "simple set-up" "^no raster start before runs \['E', '\*tR300', '9', '&lE0'\] empty rows 0$" "$out"
expect "runs 10 bytes apart merged" "^merged \[\(\(150, 1699\), 11\)\]$" "$out"

# Landscape, resolution, colour planes, HELP.
out=$(session "set_plot, 'pcl'" "device, filename = 'l.pcl', /landscape" "print, 'L=', !d.x_size, !d.y_size" \
  'plots, [0, 0], [0, 2099], /device' 'device, /close_file' \
  "device, /portrait, resolution = 120" "print, 'R=', !d.x_size, !d.y_size" 'help, /device' \
  "device, filename = 'c.pcl', /color, /inches, xsize = 2, ysize = 1, resolution = 300" \
  'tvlct, 255, 0, 0, 9' 'plots, [0, 599], [0, 0], /device, color = 9' 'device, /close_file' exit)
expect "landscape size" '^L= +2850 +2100$' "$out"
expect "resolution" '^R= +1050 +750$' "$out"
expect "help offset" $'^\t\\(75, 150\\) pixels\\.$' "$out"
out=$(check "
c, r = parse(open('l.pcl', 'rb').read())
print(len(r), max(len(x[1]) for x in r), r[0][1] == bytes([255]) * 262 + bytes([240]))
c, r = parse(open('c.pcl', 'rb').read())
print(len(r), ''.join(x[0] for x in r[:3]), '&lC0' in c and '*rU-3' in c)
print([x[1][:1] for x in r[-3:]])")
expect "landscape rows" '^2850 263 True$' "$out"
expect "colour planes" '^900 VVW True$' "$out"
expect "red is magenta and yellow" "^\[b'', b'\\\\xff', b'\\\\xff'\]$" "$out"
# Colours of lines, fills and images alike, in mono and in colour: the colour
# map decides, white is the paper and every other colour inks; the default
# drawing colour is black. A ramp image dithers from black (0) to paper.
for mode in 0 1; do
  session "set_plot, 'pcl'" "print, 'COLOURS=', !p.color, !p.background" "device, color = $mode" \
    "device, filename = 'k$mode.pcl'" 'plot, findgen(10)' 'erase' 'plot, findgen(10), color = 0' 'erase' \
    'plot, findgen(10), color = 255' 'erase' \
    'polyfill, [200, 900, 900, 200], [200, 200, 900, 900], /device, color = 128' 'erase' \
    'polyfill, [200, 900, 900, 200], [200, 200, 900, 900], /device, color = 200' 'erase' \
    'tv, bytarr(512, 64) + 0B' 'erase' 'tv, bytarr(512, 64) + 255B' 'erase' \
    'tv, rebin(bindgen(256), 512, 64)' 'device, /close_file' exit >"k$mode.out"
  expect "default colours" '^COLOURS= +0 +255$' "$(cat "k$mode.out")"
  out=$(check "
c, r = parse(open('k$mode.pcl', 'rb').read())
rows = [x[1] for x in r]
planes = 3 if $mode else 1
pages, cur = [], []
for x in c:
    if x.startswith('*b') and x[2] in 'WV':
        cur.append(rows.pop(0))
    elif x == '*rB0':
        pages.append(cur); cur = []
ink = lambda pg: sum(bin(b).count('1') for row in pg for b in row)
print('pages', len(pages), 'ink', [ink(p) > 0 for p in pages])
img = [pages[-1][k] + bytes(263) for k in range(0, len(pages[-1]), planes)][-64:]
dark, light = ink([row[:8] for row in img]) / 4096, ink([row[56:64] for row in img]) / 4096
print('ramp', dark > 0.3, light < 0.1)")
  # Pages: default, colour 0, white, fill 128, fill 200, black image, white
  # image, ramp.
  expect "mode $mode: colours ink" '^pages 8 ink \[True, True, False, True, True, True, False, True\]$' "$out"
  expect "mode $mode: ramp black at 0, paper at 255" '^ramp True True$' "$out"
done
finish
