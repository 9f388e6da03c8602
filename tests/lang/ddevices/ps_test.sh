#!/usr/bin/env bash
# The PS device: DSC header, page set-up and trailer lines, the default file
# and completion at exit, the protected unit, reopening, paths and colours,
# several pages, ASCII85 image data, EPS bounding boxes and previews (EPSI
# and DOS EPS with TIFF). Every file is rendered by Ghostscript; simple
# pictures are checked pixel by pixel.
. "$(dirname "$0")/../lib/testlib.sh"
py=/usr/bin/python3
command -v gs >/dev/null || { echo "FAIL: ghostscript (gs) is not installed"; exit 1; }
cd "$work"

# render FILE [EXTRA GS OPTIONS]: PNG pages FILE.<n>.png at 72 dpi; fails on any error.
render() {
  local f=$1
  shift
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 "$@" -o "$f.%d.png" "$f" >"$f.gs" 2>&1 ||
    fail "gs $f: $(cat "$f.gs")"
  grep -q -i error "$f.gs" && fail "gs $f reports: $(cat "$f.gs")"
}
# pixel PNG X Y: "r g b" at column X, row Y from the top.
pixel() { $py -c "from PIL import Image; print(*Image.open('$1').convert('RGB').getpixel(($2, $3)))"; }

# A default document drawn without FILENAME, completed at exit: kwo.ps.
session "set_plot, 'ps'" 'plots, [1000, 5000], [1000, 1000], /device' exit >/dev/null
[ -f kwo.ps ] || fail "kwo.ps not written"
same "$(head -n 1 kwo.ps)" '%!PS-Adobe-3.0' "first line"
same "$(tail -n 1 kwo.ps)" '%%EOF' "completed at exit"
expect "bounding box" '^%%BoundingBox: 54 360 558 720$' "$(cat kwo.ps)"
expect "page setup" '^\$KWO_DICT begin 54 360 translate 0\.0283465 dup scale MITERLIMIT$' "$(cat kwo.ps)"
expect "font" '^423\.333 /Helvetica STDFONT$' "$(cat kwo.ps)"
expect "path" '^10 setlinewidth L0 0\.000 K 1000 1000 M 4000 0 R D$' "$(cat kwo.ps)"
expect "pages" '^%%Pages: 1$' "$(cat kwo.ps)"
expect "LF endings" '^0$' "$(grep -c $'\r' kwo.ps)"
render kwo.ps

# Colour drawing on a named file, pixels checked on an EPS page cropped to
# its bounding box (1 point = 1 pixel at 72 dpi; 1 point = 35.28 units).
out=$(session "set_plot, 'ps'" "device, filename = 'c.eps', /color, /encapsulated" \
  'tvlct, [255, 0], [0, 0], [0, 255], 5' \
  'polyfill, [0, 7056, 7056, 0], [0, 0, 7056, 7056], /device, color = 5' \
  'plots, [8000, 17000], [3528, 3528], /device, color = 6, thick = 20' \
  'tv, [[0B, 0], [255, 255]], 10000, 7056, xsize = 3528, ysize = 3528, /device' \
  "print, 'UNIT=', !d.unit" 'close, !d.unit' 'device, /close_file' "print, 'AFTER=', !d.unit" exit)
expect "unit shown" '^UNIT= +[0-9]+' "$out"
expect "CLOSE refused" 'CLOSE: Reserved file cannot be closed in this manner' "$out"
expect "unit released" '^AFTER= +0$' "$out"
same "$(head -n 1 c.eps)" '%!PS-Adobe-3.0 EPSF-3.0' "EPS first line"
expect "EPS box" '^%%BoundingBox: 0 0 504 360$' "$(cat c.eps)"
reject "EPS has no showpage" '^(showpage|save|restore)$' "$(cat c.eps)"
expect "red" '^1\.000 0\.000 0\.000 setrgbcolor' "$(cat c.eps)"
render c.eps -dEPSCrop
same "$(pixel c.eps.1.png 100 300)" "255 0 0" "red square"
same "$(pixel c.eps.1.png 300 260)" "0 0 255" "blue line"
same "$(pixel c.eps.1.png 300 200)" "255 255 255" "background"
same "$(pixel c.eps.1.png 300 140)" "0 0 0" "image bottom row black"
same "$(pixel c.eps.1.png 300 80)" "255 255 255" "image top row white"

# Several pages: an empty ERASE writes no page; FILENAME completes the open
# file and reuses its unit.
out=$(session "set_plot, 'ps'" "device, filename = 'b.ps'" 'plots, [0, 100], [0, 100], /device' "u = !d.unit" \
  "device, filename = 'p.ps'" "print, 'SAME=', u eq !d.unit" \
  'plots, [0, 100], [0, 100], /device' 'erase' 'erase' 'plots, [0, 100], [0, 200], /device' 'erase' \
  'plots, [0, 100], [0, 300], /device' 'device, /close_file' exit)
expect "unit reused" '^SAME= +1$' "$out"
same "$(tail -n 1 b.ps)" '%%EOF' "b.ps completed by FILENAME"
expect "three pages" '^%%Pages: 3$' "$(cat p.ps)"
same "$(grep -c '^%%Page: ' p.ps)" 3 "page comments"
expect "page labels" '^%%Page: 2 3$' "$(cat p.ps)"
render p.ps
[ -f p.ps.3.png ] && [ ! -f p.ps.4.png ] || fail "p.ps should render as 3 pages"

# Landscape, level check, CMYK, the 750-segment path split.
out=$(session "set_plot, 'ps'" "device, filename = 'l.ps', /landscape, language_level = 3" \
  "print, 'SIZE=', !d.x_size, !d.y_size" 'device, /cmyk, /color' 'tvlct, 255, 0, 0, 5' \
  'plots, findgen(752) * 10, (findgen(752) mod 2) * 10, /device, color = 5' 'device, /close_file' exit)
expect "bad level" 'LANGUAGE_LEVEL; Defaulting to 2' "$out"
expect "landscape size" '^SIZE= +24130 +17780$' "$out"
l=$(cat l.ps)
expect "landscape box" '^%%BoundingBox: 54 54 558 738$' "$l"
expect "rotate" '270 rotate' "$l"
expect "level 2" '^%%LanguageLevel: 2$' "$l"
expect "cmyk red" '0\.000 1\.000 1\.000 0\.000 setcmykcolor' "$l"
segs=$(tr ' ' '\n' <l.ps | grep -c '^R$')
same "$segs" 751 "segments"
same "$(tr '\n' ' ' <l.ps | grep -o "R D 7500 0 M 10 10 R D" | head -n 1)" "R D 7500 0 M 10 10 R D" "split after 750"
render l.ps

# ASCII85 image data decodes back to the packed samples; a pattern fill at
# level 2 renders.
session "set_plot, 'ps'" "device, filename = 'i.ps', bits_per_pixel = 8, language_level = 2" \
  'tv, [[1B, 2, 3], [250, 251, 252]], 0, 0, /device' \
  'polyfill, [0, 5000, 5000], [0, 0, 5000], /device, pattern = bytarr(8, 8) + 128B' 'device, /close_file' exit >/dev/null
expect "image header" '^3 2 8 \[3 0 0 2 0 0\]$' "$(tr -s ' ' <i.ps | grep -o '3 2 8 \[3 0 0 2 0 0\]')"
a85=$(awk '/ASCII85Decode filter image/{f=1; next} f{print} /~>/{if(f) exit}' i.ps | tr -d '\n')
same "$($py -c "import base64,sys; print(list(base64.a85decode(sys.argv[1], adobe=True)))" "<~$a85")" \
  "[1, 2, 3, 250, 251, 252]" "ASCII85 data"
expect "pattern" 'KWOPattern setpattern' "$(cat i.ps)"
render i.ps

# Fonts by keywords and by name, the "!n" mapping, ISO Latin-1 re-encoding
# (drawn through raw OUTPUT text so that Ghostscript runs ISOFONT).
out=$(session "set_plot, 'ps'" "device, filename = 'f.ps', /times, /bold" 'plots, [0, 1], [0, 1], /device' \
  'device, /times, /light' "device, set_font = 'MyFont'" "device, set_font = 'Other', font_index = 20" \
  'device, font_index = 21' 'device, /symbol, /isolatin1' 'device, /helvetica, font_size = 20' \
  "device, output = '1000 1000 M (caf\351) show'" 'help, /device' 'device, /close_file' exit)
f=$(cat f.ps)
expect "times bold" '/Times-Bold STDFONT$' "$f"
expect "no such style" 'Requested PostScript font does not exist\. Using Times-Roman\.' "$out"
expect "user font" '^%%IncludeResource: font MyFont$' "$f"
expect "symbol not re-encoded" '/Symbol STDFONT$' "$f"
expect "iso font" '^705\.556 /Helvetica ISOFONT$' "$f"
expect "font index range" 'Font index out of allowed range \(3 <= index <= 20\)\.' "$out"
expect "help mapping" '^        \(!19\) NewCenturySchlbk-Bold +\(!20\) Other *$' "$out"
expect "help encoding" '^    Font Encoding: ISOLatin1$' "$out"
expect "help size" '^    Font Size: 20$' "$out"
render f.ps

# HELP lines; preview sizing; drawing after CLOSE_FILE reopens kwo.ps.
mkdir -p again && cd again
out=$(session "set_plot, 'ps'" 'device, /encapsulated, preview = 1, pre_depth = 1, pre_xsize = 2.1, /color' \
  'help, /device' 'device, /close_file' 'plots, [0, 1], [0, 1], /device' exit)
expect "help mode" '^    Mode: Portrait, Encapsulated, EPSI Preview Enabled, Color Enabled$' "$out"
expect "help offset" '^    Offset \(X,Y\): \(1\.905,12\.7\) cm\., \(0\.75,5\) in\.$' "$out"
expect "help preview size" '^    Preview Size \(X,Y\): \(2\.25778,4\.51556\) cm\., \(0\.888889,1\.77778\) in\.$' "$out"
expect "help depth" '^    Preview Depth: 1 bits per pixel$' "$out"
expect "help map" '^         \(!3\) Helvetica                  \(!4\) Helvetica-Bold *$' "$out"
[ -f kwo.ps ] || fail "drawing after CLOSE_FILE reopens kwo.ps"
expect "preview 64 pixels wide" '^%%BeginPreview: 64 128 1 21$' "$(cat kwo.ps)"
cd ..

# EPSI preview: placeholder lines of equal length overwritten in place.
session "set_plot, 'ps'" "device, filename = 'e.eps', /encapsulated, preview = 1" \
  'plots, [0, 17780], [0, 12700], /device' 'device, /close_file' exit >/dev/null
expect "preview block" '^%%BeginPreview: 128 128 8 328$' "$(cat e.eps)"
same "$(awk '/^%%BeginPreview/{f=1; next} /^%%EndPreview/{f=0} f' e.eps | awk '{print length($0)}' | sort -u)" 101 \
  "preview line length"
reject "preview ink" '^none$' "$(awk '/^%%BeginPreview/{f=1; next} /^%%EndPreview/{f=0} f' e.eps | grep -c '[1-9a-f]' | sed 's/^0$/none/')"
render e.eps -dEPSCrop

# DOS EPS: binary header, PostScript at offset 30, a TIFF behind it.
session "set_plot, 'ps'" "device, filename = 'd.eps', /encapsulated, preview = 2" \
  'plots, [0, 17780], [0, 12700], /device' 'device, /close_file' exit >/dev/null
hdr=$($py - <<'PY'
import struct
d = open('d.eps', 'rb').read()
magic, ps_off, ps_len, _, _, t_off, t_len, chk = struct.unpack('<4sIIIIIIH', d[:30])
print(magic.hex(), ps_off, d[ps_off:ps_off + 23].decode(), d[ps_off:ps_off + ps_len].rstrip().endswith(b'%%EOF'),
      t_off == ps_off + ps_len, t_off + t_len == len(d), hex(chk))
open('d.tif', 'wb').write(d[t_off:t_off + t_len])
PY
)
same "$hdr" "c5d0d3c6 30 %!PS-Adobe-3.0 EPSF-3.0 True True True 0xffff" "DOS header"
if command -v tiffinfo >/dev/null; then
  expect "TIFF preview" 'Image Width: 128 Image Length: 128' "$(tiffinfo d.tif 2>&1)"
fi

# The same picture in normal coordinates on the PS device (an EPS page of
# 504 x 360 points rendered at 72 dpi) and on a 504 x 360 Z buffer: their
# ink masks agree on 99 % of the pixels after one pixel of dilation.
pic="plots, [0.1, 0.9, 0.5, 0.1], [0.1, 0.2, 0.9, 0.1], /normal & polyfill, [0.6, 0.8, 0.8, 0.6], [0.1, 0.1, 0.4, 0.4], /normal & plots, cos(findgen(100) / 15.9) * 0.1 + 0.3, sin(findgen(100) / 15.9) * 0.1 + 0.6, /normal"
session "set_plot, 'ps'" "device, filename = 'z.eps', /encapsulated" "$pic" 'device, /close_file' \
  "set_plot, 'z'" 'device, set_resolution = [504, 360]' 'erase, 255' '!p.color = 0' "$pic" \
  "openw, 1, 'z.raw' & writeu, 1, tvrd() & close, 1" exit >/dev/null
render z.eps -dEPSCrop
same "$($py - <<'PY'
import numpy as np
from PIL import Image
ps = np.asarray(Image.open('z.eps.1.png').convert('L')) < 128
z = np.fromfile('z.raw', dtype=np.uint8).reshape(360, 504)[::-1] < 128
def dilate(m):
    d = m.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            d |= np.roll(np.roll(m, dy, 0), dx, 1)
    return d
agree = ((ps & ~dilate(z)) | (z & ~dilate(ps))).sum()
print(ps.shape, z.sum() > 1000, 1 - agree / ps.size >= 0.99)
PY
)" "(360, 504) True True" "PS matches the Z buffer"

# A session reset finishes an open document and frees its unit.
out=$(session "set_plot, 'ps'" "device, filename = 'r.ps'" 'plots, [0, 1], [0, 1], /device' "u = !d.unit" \
  "save, u, filename = 'u.sav'" '.reset_session' "restore, 'u.sav'" "print, 'STAT=', (fstat(u)).open" exit)
same "$(tail -n 1 r.ps)" '%%EOF' "reset completes the document"
expect "unit freed" '^STAT= +0$' "$out"

# Writing to a full disk is an I/O error, not a silently cut file.
out=$(session "set_plot, 'ps'" "device, filename = '/dev/full'" 'for i = 0, 999 do plots, [0, i], [0, 1], /device' \
  'device, /close_file' "print, 'ALIVE'" exit)
expect "full disk" 'No space left on device' "$out"
expect "session goes on" '^ALIVE$' "$out"

# A file that cannot be completed on a full disk is reported once and given
# up: the device writes the next file as a fresh session would (all file
# devices).
for dev in ps cgm hp pcl; do
  session "set_plot, '$dev'" "device, filename = 'ref.$dev'" 'plot, [1, 2]' 'device, /close_file' exit >/dev/null
  out=$(session "set_plot, '$dev'" "device, filename = '/dev/full'" 'plot, findgen(1000)' 'device, /close_file' \
    "print, 'MARK'" "device, filename = 'again.$dev'" 'plot, [1, 2]' 'device, /close_file' "print, 'UNIT=', !d.unit" exit)
  expect "$dev: full disk" 'No space left on device' "$out"
  reject "$dev: nothing left to fail after the error" 'No space left|Error' "$(sed -n '/^MARK$/,$p' <<<"$out")"
  expect "$dev: next file closed" '^UNIT= +0$' "$out"
  same "$(grep -av '^%%CreationDate' "again.$dev" | md5sum)" "$(grep -av '^%%CreationDate' "ref.$dev" | md5sum)" \
    "$dev: next file as in a fresh session"
done

# TrueType fonts by name: kept with the glyph cache for the TrueType text
# path and shown by HELP; the PostScript font stays; an unknown face stops.
out=$(session "set_plot, 'ps'" "device, filename = 'tt.ps', set_font = 'DejaVu Sans', /tt_font, glyph_cache = 64" \
  "help, /device" "device, set_font = 'no such face at all', /tt_font" "device, /close_file" exit)
expect "TrueType font" $'^    Font: Helvetica\tTrueType Font: DejaVu Sans$' "$out"
expect "unknown TrueType font" '^% DEVICE: Requested font does not exist: no such face at all\.$' "$out"
# Hardware-font text is placed at its device position: XYOUTS in the middle
# of the page, and with !P.FONT=0 every title and tick label of a plot stays
# on the page (Ghostscript's bbox device measures the ink).
# inside NAME FILE: the ink of FILE lies within its %%BoundingBox.
inside() {
  local want got
  want=$(grep -m 1 '^%%BoundingBox:' "$2" | cut -d' ' -f2-)
  got=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$2" 2>&1 >/dev/null | grep -m 1 '^%%BoundingBox:' | cut -d' ' -f2-)
  [ -n "$want" ] && [ -n "$got" ] || { fail "$1: no bounding box (file [$want], ink [$got])"; return; }
  read -r a0 a1 a2 a3 <<<"$want"
  read -r b0 b1 b2 b3 <<<"$got"
  [ "$b0" -ge "$a0" ] && [ "$b1" -ge "$a1" ] && [ "$b2" -le "$a2" ] && [ "$b3" -le "$a3" ] && [ "$b2" -gt "$b0" ] ||
    fail "$1: ink at $got outside the bounding box $want"
}
session "set_plot, 'ps'" "device, filename = 'hw.ps'" "xyouts, 0.5, 0.5, 'hello', /normal, font = 0" \
  'device, /close' "device, filename = 'hwp.ps'" '!p.font = 0' "plot, findgen(10), title = 'T', xtitle = 'X'" \
  'device, /close' exit >/dev/null
expect "hardware text position" '^0\.000 K gsave 8890 6350 translate 0 0 M$' "$(cat hw.ps)"
inside "device-font plot" hwp.ps
same "$(grep -c 'translate 0 0 M' hwp.ps)" 14 "device-font labels"

# Encapsulated landscape: the bounding box encloses the drawing, also when
# /LANDSCAPE came with an earlier .ps file, and in portrait.
session "set_plot, 'ps'" "device, filename = 'p.eps', /encapsulated, xsize = 12, ysize = 9, /landscape" \
  'plot, findgen(10)' 'device, /close' "device, filename = 'q.ps', /landscape, encapsulated = 0" 'plot, findgen(10)' \
  'device, /close' "device, filename = 'q.eps', /encapsulated" 'plot, findgen(10)' 'device, /close' \
  "device, filename = 'r.eps', /encapsulated, /portrait" 'plot, findgen(10)' 'device, /close' exit >/dev/null
expect "landscape EPS box" '^%%BoundingBox: 0 0 255 340$' "$(cat p.eps)"
for f in p.eps q.ps q.eps r.eps; do inside "$f" "$f"; done
# Device-font strings longer than a line are continued after a backslash
# (dropped by PostScript with the line end): no line break inside the text
# or inside an escape, and Ghostscript reads the whole text back.
session "set_plot, 'ps'" "device, filename = 'long.ps'" \
  "xyouts, 100, 100, strjoin(replicate('abcdefghij', 40)), /device, font = 0" \
  "xyouts, 100, 3000, strjoin(replicate(string(233b), 200)) + 'a(b)', /device, font = 0" 'device, /close_file' exit >/dev/null
same "$(awk 'length($0) > 256' long.ps)" "" "no line over 256 characters"
joined=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' long.ps)
expect "long string whole" '^\((abcdefghij){40}\) show' "$joined"
expect "escapes whole" '^\((\\351){200}a\\\(b\\\)\) show' "$joined"
render long.ps
same "$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=- long.ps 2>&1 | grep -o 'abcdefghij' | wc -l)" 40 \
  "text read back"

# A session reset forgets the TrueType font chosen with SET_FONT on the Z
# buffer and the PS device: text drawn afterwards is in the default font as
# at the start of the session.
txt="xyouts, 10, 10, 'Hello World', /device, font = 1, charsize = 3"
out=$(session "set_plot, 'z'" 'device, set_resolution = [300, 60]' "$txt" 'a = tvrd()' 'erase' \
  "device, set_font = 'DejaVu Serif Bold'" "$txt" "print, 'CHANGED=', ~array_equal(a, tvrd())" \
  "save, a, filename = 'zt.sav'" '.reset_session' "restore, 'zt.sav'" "set_plot, 'z'" \
  'device, set_resolution = [300, 60]' "$txt" "print, 'DEFAULT=', array_equal(a, tvrd())" 'help, /device' exit)
expect "Z: SET_FONT changes the text" '^CHANGED= +1$' "$out"
expect "Z: default font after the reset" '^DEFAULT= +1$' "$out"
expect "Z: HELP after the reset" $'^\tCurrent TrueType Font: <default>$' "$out"
txt="xyouts, 1000, 1000, 'Hello', /device, font = 1"
session "set_plot, 'ps'" "device, filename = 'tt0.ps'" "$txt" 'device, /close_file' \
  "device, filename = 'tt1.ps', set_font = 'DejaVu Serif Bold', /tt_font" "$txt" 'device, /close_file' \
  '.reset_session' "set_plot, 'ps'" "device, filename = 'tt2.ps'" "$txt" 'device, /close_file' exit >/dev/null
body() { sed -n '/^%%EndPageSetup/,/^%%PageTrailer/p' "$1"; }
[ "$(body tt0.ps)" != "$(body tt1.ps)" ] || fail "PS: SET_FONT with /TT_FONT should change the text"
same "$(body tt2.ps)" "$(body tt0.ps)" "PS: default TrueType font after the reset"

# A preview page too large for memory switches the preview off before the
# document begins: the error stops the drawing, the next drawing writes a
# complete document without preview (EPSI and DOS EPS alike).
for pv in 1 2; do
  out=$(session "set_plot, 'ps'" "device, filename = 'big$pv.eps', /encapsulated, preview = $pv, pre_xsize = 1e6, pre_ysize = 1e6" \
    'plots, [0, 100], [0, 100], /device' "help, /device, output = h & print, h[where(strpos(h, 'Mode:') ge 0)]" \
    'plots, [0, 10000], [0, 10000], /device' 'device, /close_file' exit)
  expect "preview $pv: allocation error" '^% Unable to allocate memory: PostScript preview buffer\.$' "$out"
  expect "preview $pv: switched off" 'Encapsulated, EPS[IF] Preview Disabled' "$out"
  same "$(head -n 1 "big$pv.eps")" '%!PS-Adobe-3.0 EPSF-3.0' "preview $pv: plain EPS first line"
  same "$(grep -c '^%%BeginProlog$' "big$pv.eps")" 1 "preview $pv: prolog written"
  reject "preview $pv: no preview block" '^%%BeginPreview' "$(cat "big$pv.eps")"
  render "big$pv.eps" -dEPSCrop
done

# A FILENAME that cannot be created while a file is open leaves the device
# without a file and gives the kept unit back: thirty typos later GET_LUN
# still finds one, and drawing opens the default file (all file devices).
for dev in ps cgm hp pcl; do
  mkdir -p "bad_$dev" && cd "bad_$dev"
  lines=("set_plot, '$dev'" "device, filename = 'g.$dev'")
  for i in $(seq 30); do lines+=('plots, [0, 10], [0, 10], /device' "device, filename = 'no/such/dir/x.$dev'"); done
  out=$(session "${lines[@]}" "print, 'UNIT=', !d.unit" 'get_lun, u' "print, 'LUN=', u" 'help, /files' \
    'plots, [0, 10], [0, 10], /device' "print, 'DRAWN=', !d.unit gt 0" 'device, /close_file' 'free_lun, u' \
    'help, /files' exit)
  expect "$dev: open error" 'Error opening file\. Unit: [0-9]+, File: no/such/dir/x\.' "$out"
  expect "$dev: no file after the error" '^UNIT= +0$' "$out"
  expect "$dev: units left" '^LUN= +1[0-9][0-9]$' "$out"
  same "$(sed -n '/^LUN=/,/^DRAWN=/p' <<<"$out" | grep -c 'Reserved')" 1 "$dev: only GET_LUN's unit reserved"
  expect "$dev: default file opened" '^DRAWN= +1$' "$out"
  reject "$dev: all units given back" 'Reserved' "$(sed -n '/^DRAWN=/,$p' <<<"$out")"
  [ -f "kwo.$dev" ] || fail "$dev: kwo.$dev not written after the failed FILENAME"
  cd ..
done
finish
