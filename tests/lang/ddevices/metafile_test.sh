#!/usr/bin/env bash
# The METAFILE device: EMF files of our own writer read back by a parser of
# the public record layout: the header (frame, description, reference
# display, counts), record sizes adding up to the file size, and the
# records of a known picture (pens, polylines, dashes, pixels, polygons,
# pattern brushes, images, erase); page sizes, colour modes, refusals and
# the default file kwo.emf completed at exit.
. "$(dirname "$0")/../lib/testlib.sh"
py=/usr/bin/python3
lib="$(cd "$(dirname "$0")" && pwd)/lib"
cd "$work"
check() { $py -c "import sys; sys.path.insert(0, '$lib'); from emf import *; $1"; }

out=$(session "set_plot, 'metafile'" "print, 'D=', !d.x_size, !d.y_size, !d.n_colors" \
  'tvlct, 255, 0, 0, 5' 'erase, 5' 'plots, [10, 100, 100], [10, 10, 100], /device, color = 5, thick = 3' \
  'plots, [200, 300], [50, 50], /device, linestyle = 2' 'plots, [400, 400], [400, 400], /device' \
  'polyfill, [0, 50, 50], [200, 200, 250], /device, color = 300' \
  'polyfill, [100, 150, 150], [200, 200, 250], /device, pattern = bindgen(4, 4)' \
  'tv, bindgen(3, 2), 300, 300' 'help, /device' exit)
expect "sizes" '^D= +657 +469 +256$' "$out"
expect "help file" '^    Filename : kwo\.emf$' "$out"
expect "help size" '^    Size \(X,Y\): \(17\.78,12\.7\) cm\., \(7,5\) in\.$' "$out"
[ -f kwo.emf ] || fail "kwo.emf not completed at exit"
out=$(check "
d = open('kwo.emf', 'rb').read()
h = header(d)
r = records(d)
print('header', h['sig'], h['bytes'] == len(d), h['records'] == len(r), h['frame'], repr(h['desc']), h['device'], h['mm'])
print('order', r[0][0], r[-1][0])
kinds = [k for k, _ in r]
pens = [struct.unpack('<IIiiI', b[:20]) for k, b in r if k == 'CREATEPEN']
print('pens', [(p[2], hex(p[4])) for p in pens])
lines = [points16(b) for k, b in r if k == 'POLYLINE16']
print('polyline', lines[0])
print('dashes', kinds.count('LINETO'), kinds.count('MOVETOEX'))
print('pixels', [struct.unpack('<iiI', b) for k, b in r if k == 'SETPIXELV'])
brushes = [struct.unpack('<IIII', b[:16]) for k, b in r if k == 'CREATEBRUSHINDIRECT']
print('brushes', [hex(b[2]) for b in brushes])
print('polygons', [points16(b) for k, b in r if k == 'POLYGON16'])
print('pattern', kinds.count('CREATEDIBPATTERNBRUSHPT'))
img = [b for k, b in r if k == 'STRETCHDIBITS'][0]
f = struct.unpack('<4i14i', img[:72])
bmi = struct.unpack('<IiiHH', img[72:88])
print('image', f[4:6], f[8:10], f[16:18], bmi[1:], list(img[f[12] - 8:f[12] - 8 + 8]))
print('bounds', h['bounds'])")
expect "header" "^header 0x464d4520 True True \(0, 0, 17780, 12700\) 'Orvane, Inc., KWO\\\\x00Metafile Graphic\\\\x00\\\\x00' \(1920, 1080\) \(508, 286\)$" "$out"
expect "first and last" '^order HEADER EOF$' "$out"
expect "pens" "^pens \[\(3, '0xff'\), \(1, '0x0'\)\]$" "$out"
expect "polyline" '^polyline \[10, 458, 100, 458, 100, 368\]$' "$out"
expect "dashes walked" '^dashes [1-9][0-9]* [1-9][0-9]*$' "$out"
expect "pixels" '^pixels \[\(100, 368, 255\), \(400, 68, 0\)\]$' "$out"
expect "brushes" "^brushes \['0xff', '0xffffff'\]$" "$out"
expect "polygons" '^polygons \[\[0, 268, 50, 268, 50, 218\], \[100, 268, 150, 268, 150, 218\]\]$' "$out"
expect "pattern brush" '^pattern 1$' "$out"
expect "image" '^image \(300, 167\) \(3, 2\) \(3, 2\) \(3, 2, 1, 8\) \[0, 1, 2, 0, 3, 4, 5, 0\]$' "$out"
expect "bounds" '^bounds \(0, 0, 657, 469\)$' "$out"

out=$(session "set_plot, 'metafile'" "device, filename = 'a.emf', xsize = 4, ysize = 3, /inches, /true_color" \
  "print, 'N=', !d.n_colors" 'plots, [0, 10], [0, 0], /device, color = 255L' "device, filename = 'b.emf'" \
  "print, 'N=', !d.n_colors" 'device, xsize = 0' 'device, /close_file' exit)
expect "true colour" '^N= +16777216$' "$out"
expect "index colour again" '^N= +256$' "$out"
expect "bad size" 'Invalid XSIZE value\. Values must be greater than 0\.' "$out"

# Fonts by name: the font record names the face with its height and
# weight; the text's advances come from that face; listing and TrueType.
out=$(session "set_plot, 'metafile'" "device, filename = 'f.emf', set_font = 'DejaVu Serif*BOLD*20'" \
  "print, 'CH=', !d.x_ch_size, !d.y_ch_size" "xyouts, 10, 10, 'Wil', /device, font = 0, width = w" \
  "print, 'W=', round(w * !d.x_size)" "device, get_current_font = cf & print, 'F=', cf" \
  "device, get_fontnames = n, get_fontnum = k, set_font = 'DejaVu Serif Bold' & print, 'L=', n[0], k" \
  "device, set_font = 'DejaVu Sans', /tt_font, glyph_cache = 50" "device, get_current_font = cf, /tt_font & print, 'T=', cf" \
  "device, set_font = 'no such face at all', /tt_font" "device, /close_file" exit)
expect "font size" '^CH= +1[0-9] +2[0-9]$' "$out"
expect "current font" '^F=DEJAVU SERIF$' "$out"
expect "listing" '^L=DejaVu Serif +1$' "$out"
expect "TrueType font" '^T=DejaVu Sans$' "$out"
expect "unknown TrueType font" '^% DEVICE: Requested font does not exist: no such face at all\.$' "$out"
width=$(sed -n 's/^W= *//p' <<<"$out")
out=$(check "
r = records(open('f.emf', 'rb').read())
f = [b for k, b in r if k == 'EXTCREATEFONTINDIRECTW'][-1]
h, w, e, o, wt = struct.unpack('<5i', f[4:24])
face = f[32:96].decode('utf-16-le').rstrip('\\x00')
t = [b for k, b in r if k == 'EXTTEXTOUTW'][0]
n, off_s, opts = struct.unpack('<3I', t[36:48])
off_dx = struct.unpack('<I', t[64:68])[0]
dx = struct.unpack('<%dI' % n, t[off_dx - 8:off_dx - 8 + 4 * n])
print('font', h, wt, face, 'text', n, sum(dx), len(set(dx)) > 1)")
expect "font record" "^font 20 700 DEJAVU SERIF text 3 $width True$" "$out"
out=$(check "
h = header(open('a.emf', 'rb').read())
r = records(open('a.emf', 'rb').read())
print(h['frame'], [hex(struct.unpack('<IIiiI', b[:20])[4]) for k, b in r if k == 'CREATEPEN'])")
expect "inches frame, true colour pen" "^\(0, 0, 10160, 7620\) \['0xff'\]$" "$out"

# A file that cannot be made or completed: the device's own messages with
# the system's reason; the file is given up and the next one is written as
# in a fresh session, with no unit left behind.
session "set_plot, 'metafile'" "device, filename = 'ref.emf'" 'plot, [1, 2]' 'device, /close_file' exit >/dev/null
out=$(session "set_plot, 'metafile'" "device, filename = 'no/such/dir/x.emf'" 'plot, [1, 2]' \
  "device, filename = '/dev/full'" 'plot, findgen(1000)' 'device, /close_file' "print, 'UNIT=', !d.unit" \
  "device, filename = 'again.emf'" 'plot, [1, 2]' 'device, /close_file' "print, 'MARK'" 'help, /files' exit)
expect "open error" '^% PLOT: Error opening metafile: no/such/dir/x\.emf$' "$out"
expect "close error" '^% DEVICE: Error closing metafile: /dev/full$' "$out"
expect "the system's reason" '^  No space left on device$' "$out"
expect "no file after the error" '^UNIT= +0$' "$out"
reject "no other file messages" 'Error opening file|Error encountered' "$out"
reject "no unit left" '^ *1[0-9][0-9] ' "$(sed -n '/^MARK$/,$p' <<<"$out")"
same "$(md5sum <again.emf)" "$(md5sum <ref.emf)" "next file as in a fresh session"
finish
