#!/usr/bin/env bash
# WIDGET_INFO against the outside facts: UNITS follows the screen's
# resolution (KWO_VIRTUAL_SCREENS), STRING_SIZE the widget font's own tables
# (read by fontTools), SYSTEM_COLORS the colour scheme of KWO_THEME.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY KWO_THEME

# Inches and centimetres of a 120-dpi primary screen.
out=$(KWO_VIRTUAL_SCREENS='1920x1080+0+0@120' session \
  "b = widget_base() & t = widget_table(b, value = indgen(2, 1), column_widths = [120, 60])" \
  "print, 'in', widget_info(t, /column_widths, units = 1), format = '(a, 2f10.5)'" \
  "print, 'cm', widget_info(t, /column_widths, units = 2), format = '(a, 2f10.5)'")
expect "inches at 120 dpi" '^in   1.00000   0.50000$' "$out"
expect "centimetres at 120 dpi" '^cm   2.54000   1.27000$' "$out"
reject "units, no message" '^% ' "$out"

# Width and height of texts in DejaVu Sans: the sum of the advances (no
# kerning between these letters) and ascent + descent, at em 12 and 24.
want=$(/usr/bin/python3 - <<'PY'
import subprocess
from fontTools.ttLib import TTFont
path = subprocess.run(['fc-match', '-f', '%{file}', 'DejaVu Sans'], capture_output=True, text=True, check=True).stdout
f = TTFont(path)
cmap, hmtx, hh, em = f.getBestCmap(), f['hmtx'], f['hhea'], f['head'].unitsPerEm
for size in (12, 24):
    for text in ('0000000000', 'iiii', 'MMMM'):
        w = sum(hmtx[cmap[ord(c)]][0] for c in text) * size / em
        print(size, text, round(w), round((hh.ascent - hh.descent) * size / em))
PY
) || fail "no font numbers from fontTools"
while read -r size text w h; do
  [ -n "$size" ] || continue
  font=$([ "$size" = 12 ] && echo "" || echo ", 'DejaVu Sans*-$size'")
  got=$(session "x = widget_text(widget_base())" \
    "print, 'size', widget_info(x, string_size = ['$text'$font]), format = '(a, 2i6)'")
  got_w=$(awk '/^size/ {print $2}' <<<"$got")
  got_h=$(awk '/^size/ {print $3}' <<<"$got")
  # Rounding the sum and summing the rounded advances differ by a pixel at most.
  [ -n "$got_w" ] && [ $((got_w - w)) -le 1 ] && [ $((w - got_w)) -le 1 ] ||
    fail "STRING_SIZE width of $text at $size: got [$got] want $w"
  [ -n "$got_h" ] && [ $((got_h - h)) -le 1 ] && [ $((h - got_h)) -le 1 ] ||
    fail "STRING_SIZE height of $text at $size: got [$got] want $h"
done <<<"$want"

# The dark scheme's colours differ from the light ones, and every
# component is a byte.
colors() {
  KWO_THEME=$1 session "c = widget_info(widget_base(), /system_colors)" \
    "print, 'bk', c.window_bk, format = '(a, 3i4)'" \
    "print, 'range', min([c.window_bk, c.window_text, c.face_3d]) ge 0 and max([c.window_bk, c.window_text, c.face_3d]) le 255"
}
light=$(colors 0)
dark=$(colors 1)
expect "light window" '^bk 255 255 255$' "$light"
expect "light range" '^range +1$' "$light"
expect "dark range" '^range +1$' "$dark"
reject "dark window is not the light one" '^bk 255 255 255$' "$dark"
reject "colours, no message" '^% ' "$light$dark"
finish
