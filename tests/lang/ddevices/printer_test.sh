#!/usr/bin/env bash
# The PRINTER device against stub CUPS clients (`lpstat`, `lp`) first on
# PATH: the pages of a document go to one PDF submitted with
# `lp -d DEST -t KWOGr1Document -- FILE`; no destination gives the printer
# messages; orientation, scale and size keywords change !D; a failing `lp`
# is an error; a document open at exit is discarded.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY
. "$(dirname "$0")/../lib/lpstub.sh"

# Two pages: PLOT, ERASE, PLOT.
export STUB_DEST=office
out=$(session "set_plot, 'printer'" "plot, findgen(10)" "erase" "plot, sin(findgen(100) / 10)" \
  "device, /close_document" "print, 'done'")
expect "document printed" '^done$' "$out"
reject "no messages" '^%' "$out"
expect "lp arguments" '^lp -d office -t KWOGr1Document -- '"$work"'/tmp/kwo_print' "$(cat "$work/log")"
pdf=$work/spool/job0.pdf
info=$(pdfinfo "$pdf" 2>&1)
expect "two pages" '^Pages: +2$' "$info"
expect "title" '^Title: +KWOGr1Document$' "$info"
expect "paper" '^Page size: +595.276 x 841.89 pts' "$info"
# The second page shows the curve: its ink lies inside the plot area.
pdftoppm -r 20 -f 2 -l 2 -gray "$pdf" "$work/p" && ink=$(/usr/bin/python3 - "$work"/p-*2.pgm <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
parts = d.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
px = parts[4][-w * h:]
dark = [(i % w, i // w) for i, v in enumerate(px) if v < 128]
ys = [y for _, y in dark]
print(len(dark) > 50 and max(ys) < h * 0.6)
PY
)
same "$ink" "True" "curve on page 2"
same "$(ls "$work/tmp")" "" "temporary PDF removed"

# Orientation, scale and sizes.
out=$(session "set_plot, 'printer'" "print, !d.x_size, !d.y_size" "device, /landscape" "print, !d.x_size, !d.y_size" \
  "device, get_page_size = ps & print, ps" "device, scale_factor = 2" "print, !d.x_size, !d.y_size" \
  "device, get_page_size = ps & print, ps" "device, scale_factor = 1, /portrait" "device, xsize = 1000, /device" \
  "print, !d.x_size" "device, xsize = 4, /inches, /landscape" "print, !d.x_size" "help, /device")
expect "portrait plot area" '^ +4199 +2999$' "$out"
expect "landscape plot area" '^ +5699 +4199$' "$out"
expect "landscape page" '^ +7015 +4960$' "$out"
expect "scale 2" '^ +2849 +2099$' "$out"
expect "scale 2 page" '^ +3507 +2480$' "$out"
expect "device units" '^ +1000$' "$out"
expect "orientation after XSIZE" '^ +5699$' "$out"
expect "help" '^    Printer : office$' "$out"
expect "help orientation" '^    Orientation: Landscape$' "$out"
expect "help size" '^    Size \(X,Y\): \(24.13,17.78\) cm\., \(9.5,7\) in\.$' "$out"

# A colour per vertex (true colour): the page shows red, green and blue corners.
rm -f "$work"/spool/*
out=$(session "set_plot, 'printer'" "device, /true_color" \
  "polyfill, [0, 1000, 0], [0, 0, 1000], /device, color = ['0000FF'x, '00FF00'x, 'FF0000'x]" "device, /close_document")
reject "shaded page" '^%' "$out"
pdftoppm -r 20 "$work/spool/job0.pdf" "$work/g" && corners=$(/usr/bin/python3 - "$work"/g-1.ppm <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
parts = d.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
px = parts[4][-w * h * 3:]
found = set()
for i in range(w * h):
    r, g, b = px[3 * i:3 * i + 3]
    for name, c in (('red', r), ('green', g), ('blue', b)):
        if c > 180 and sum((r, g, b)) - c < 120:
            found.add(name)
print(' '.join(sorted(found)))
PY
)
same "$corners" "blue green red" "shaded corners"

# Textured polygons: a 2x2 texture of colour indices (left column red, right
# column blue) mapped on a square shows red on its left half and blue on its
# right half; mapped mirrored, the halves swap; TRANSPARENT leaves the texels
# below it out (the page stays white there).
texture_halves() {
  pdftoppm -r 20 "$1" "$work/t" && /usr/bin/python3 - "$work"/t-1.ppm <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
parts = d.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
px = parts[4][-w * h * 3:]
def name(x, y):
    r, g, b = px[3 * (y * w + x):3 * (y * w + x) + 3]
    if r > 200 and g < 60 and b < 60: return 'red'
    if b > 200 and r < 60 and g < 60: return 'blue'
    if min(r, g, b) > 230: return 'white'
    return 'other'
xs = {}
for i in range(w * h):
    n = name(i % w, i // w)
    if n in ('red', 'blue'): xs.setdefault(n, []).append(i % w)
# The texture's colours from left to right (by their mean column), with how
# much of the page each covers.
print(' '.join(sorted(xs, key=lambda n: sum(xs[n]) / len(xs[n]))), min(map(len, xs.values())) > 100 if xs else 'blank')
PY
}
sq="[1000, 3000, 3000, 1000], [1000, 1000, 3000, 3000], /device, pattern = byte([[200, 50], [200, 50]])"
for case in "[0, 0, 1, 0, 1, 1, 0, 1]|red blue True|" "[1, 0, 0, 0, 0, 1, 1, 1]|blue red True|" \
  "[0, 0, 1, 0, 1, 1, 0, 1]|red True|, transparent = 100"; do
  IFS='|' read -r ic want extra <<<"$case"
  rm -f "$work"/spool/*
  out=$(session "set_plot, 'printer'" "tvlct, [255], [0], [0], 200 & tvlct, [0], [0], [255], 50" \
    "polyfill, $sq, image_coord = $ic$extra" "device, /close_document")
  reject "textured page $ic$extra" '^%' "$out"
  same "$(texture_halves "$work/spool/job0.pdf")" "$want" "texture halves $ic$extra"
done

# Device fonts from font strings: the character size follows the font's
# cell; text drawn in a font twice as tall is twice as tall on the page,
# starts at the point with alignment 0 and ends there with alignment 1.
out=$(session "set_plot, 'printer'" "print, 'C=', !d.x_ch_size, !d.y_ch_size" \
  "device, set_font = 'DejaVu Sans*BOLD*400'" "print, 'C=', !d.x_ch_size, !d.y_ch_size" \
  "device, get_current_font = f & print, 'F=', f" "device, set_font = 'DejaVu Sans*-200'" \
  "print, 'C=', !d.x_ch_size, !d.y_ch_size")
expect "stock character size" '^C= +50 +98$' "$out"
expect "cell height 400" '^C= +[0-9]+ +401$' "$out"
expect "face name" '^F=DEJAVU SANS$' "$out"
expect "character height 200" '^C= +[0-9]+ +234$' "$out"
rm -f "$work"/spool/*
out=$(session "set_plot, 'printer'" "!p.font = 0" "t = 'HH'" \
  "device, set_font = 'DejaVu Sans*200'" "xyouts, 2000, 1000, t, /device" "erase" \
  "device, set_font = 'DejaVu Sans*400'" "xyouts, 2000, 1000, t, /device" "erase" \
  "xyouts, 2000, 1000, t, /device, alignment = 1" "device, /close_document")
reject "text pages" '^%' "$out"
pdftoppm -r 50 -gray "$work/spool/job0.pdf" "$work/f" && boxes=$(/usr/bin/python3 - "$work"/f-*.pgm <<'PY'
import sys
out = []
for f in sorted(sys.argv[1:]):
    d = open(f, 'rb').read()
    parts = d.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    px = parts[4][-w * h:]
    ink = [(i % w, i // w) for i, v in enumerate(px) if v < 128]
    xs = [x for x, _ in ink]; ys = [y for _, y in ink]
    out.append((min(xs), max(xs), max(ys) - min(ys) + 1))
# The point is printer pixel 2000 + 450 (the plot offset), 204 at 50 dpi;
# the ink lies a side bearing (a few pixels here) inside the string's extent.
small, big, right = out
print(0 <= small[0] - 204 <= 5, 0 <= big[0] - 204 <= 5, 1.8 < big[2] / small[2] < 2.2, 0 <= 204 - right[1] <= 5,
      abs((right[1] - right[0]) - (big[1] - big[0])) <= 1)
PY
)
same "$boxes" "True True True True True" "text position and size follow SET_FONT"

# The destination's default media sets the paper.
out=$(STUB_MEDIA=na_letter_8.5x11in session "set_plot, 'printer'" "device, get_page_size = ps & print, 'P=', ps")
expect "letter paper" '^P= +5100 +6600$' "$out"
out=$(STUB_MEDIA=A5 session "set_plot, 'printer'" "device, get_page_size = ps & print, 'P=', ps")
expect "A5 paper" '^P= +3496 +4960$' "$out"

# A failing lp is an error with its text.
: >"$work/log"
out=$(STUB_LP_FAIL=1 session "set_plot, 'printer'" "plots, [0, 100], [0, 100], /device" "device, /close_document")
expect "lp failure" '^% lp: The printer or class does not exist\.$' "$out"
same "$(ls "$work/tmp")" "" "temporary PDF removed after a failure"

# A document open at exit is discarded: nothing submitted, nothing left.
: >"$work/log"
out=$(session "set_plot, 'printer'" "plots, [0, 100], [0, 100], /device")
reject "not submitted" '^lp ' "$(cat "$work/log")"
same "$(ls "$work/tmp")" "" "discarded at exit"

# No destination: SET_PLOT prints the open error but selects the device,
# whose drawing and DEVICE calls then fail; a destination configured later
# is found by the next SET_PLOT; the failed drawing counts for the exit
# status of a command line.
unset STUB_DEST
out=$(session "set_plot, 'z'" "set_plot, 'printer'" "print, 'NAME=', !d.name" "plot, findgen(3)" \
  "device, /landscape" "print, 'AGAIN=', !d.name" "setenv, 'PRINTER=later'" "set_plot, 'printer'" \
  "print, 'LATER=', !d.name" "print, 'still here'")
expect "open error" '^% SET_PLOT: Error opening printer\.$' "$out"
expect "device selected" '^NAME=PRINTER$' "$out"
expect "plot fails" '^% PLOT: Unable to create printer\.$' "$out"
expect "device fails" '^% DEVICE: Unable to create printer\.$' "$out"
expect "still the printer" '^AGAIN=PRINTER$' "$out"
same "$(grep -c 'Error opening printer' <<<"$out")" 1 "found at the next selection"
expect "a later destination" '^LATER=PRINTER$' "$out"
expect "session goes on" '^still here$' "$out"
timeout 60 "$KWO" -quiet -e "set_plot, 'printer' & plot, findgen(3)" >/dev/null 2>&1
rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || fail "kwo -e exits $rc after a failed PLOT"
finish
