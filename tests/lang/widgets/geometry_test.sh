#!/usr/bin/env bash
# Widget geometry against outside facts: label and button widths measured by
# Pango (DejaVu Sans, 12 px, unhinted) within 1 pixel, and the widget lines
# of HELP with the counts of the records made.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY KWO_THEME

texts=('Hello world' 'Apply' 'MMMM iiii' 'Quit')
want=$(/usr/bin/python3 - "${texts[@]}" <<'PY'
import sys
import gi
gi.require_version('Pango', '1.0')
gi.require_version('PangoCairo', '1.0')
from gi.repository import Pango, PangoCairo
import cairo
ctx = PangoCairo.FontMap.new().create_context()
fo = cairo.FontOptions()
fo.set_hint_style(cairo.HINT_STYLE_NONE)
fo.set_hint_metrics(cairo.HINT_METRICS_OFF)
PangoCairo.context_set_font_options(ctx, fo)
PangoCairo.context_set_resolution(ctx, 72)
ctx.set_round_glyph_positions(False)
d = Pango.FontDescription.from_string('DejaVu Sans')
d.set_absolute_size(12 * Pango.SCALE)
for t in sys.argv[1:]:
    layout = Pango.Layout.new(ctx)
    layout.set_font_description(d)
    layout.set_text(t, -1)
    print(layout.get_extents()[1].width / Pango.SCALE)
PY
) || fail "no widths from Pango"
mapfile -t pango <<<"$want"

# A label is its text plus 2 pixels wide.
stmts=("b = widget_base(/column)")
for t in "${texts[@]}"; do
  stmts+=("l = widget_label(b, value = '$t', /align_left) & print, 'w', (widget_info(l, /geometry)).scr_xsize - 2, format = '(a, f8.1)'")
done
out=$(session "${stmts[@]}")
mapfile -t got < <(grep -E '^w ' <<<"$out" | awk '{print $2}')
[ "${#got[@]}" -eq "${#texts[@]}" ] || fail "label widths: $out"
for i in "${!texts[@]}"; do
  /usr/bin/python3 -c "import sys; sys.exit(abs(float('${got[$i]:-nan}') - float('${pango[$i]:-nan}')) > 1)" ||
    fail "width of '${texts[$i]}': ${got[$i]} against Pango's ${pango[$i]}"
done
reject "widths, no message" '^% ' "$out"

# HELP's widget lines count what was made: three records, one kill group.
out=$(session "b = widget_base() & c = widget_button(b, value = 'x') & d = widget_base(group_leader = b)" \
  "help, /undocumented, /widgets")
expect "font line" '^Default Widget Font: <none>$' "$out"
expect "record pool" '^Unused Widget Record Structs:  [0-9]+/[0-9]+$' "$out"
expect "event pool" '^Unused Widget Event Structs:  [0-9]+/[0-9]+$' "$out"
expect "callback pool" '^Unused Widget Callback Structs:  [0-9]+/[0-9]+$' "$out"
expect "kill groups" '^    # of kill associations:  1$' "$out"
expect "the association" '^        1 -> 3$' "$out"
expect "hash title" '^Widget ID hash table:$' "$out"
expect "records kept" '^    Maintained # widget records: 3$' "$out"
expect "threshold" '^    Resize threshold: 842$' "$out"
out=$(session "widget_control, default_font = 'DejaVu Sans*-14'" "help, /undocumented, /widgets")
expect "default font named" '^Default Widget Font: DejaVu Sans\*-14$' "$out"
finish
