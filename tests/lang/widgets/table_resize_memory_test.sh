#!/usr/bin/env bash
# A TABLE_XSIZE, TABLE_YSIZE, INSERT_COLUMNS or INSERT_ROWS that cannot be
# had is that statement's error: the table keeps its size, value and
# attributes, and later sizes work.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY
# The address-space limit cannot work under the sanitizer's shadow memory.
if ldd "$KWO" 2>/dev/null | grep -q 'libasan'; then echo "skipped: sanitizer build"; finish; fi
cd "$work"
export MALLOC_ARENA_MAX=2
# 1e8 lines: the small arrays of the table fit under the limit, its cell
# attributes (several GB) never do.
limited() { (ulimit -v 1200000; printf '%s\n' "$@" | timeout 200 "$KWO" -quiet 2>&1; echo "status $?"); }

# keyword|what a later one of 5 (2 inserted) leaves
for entry in 'table_xsize|5 +2' 'table_ysize|3 +5' 'insert_columns|5 +2' 'insert_rows|3 +4'; do
  kw=${entry%|*}
  small=5
  case $kw in insert_*) small=2 ;; esac
  out=$(limited "t = widget_table(widget_base(), value = findgen(3, 2), background_color = [1, 2, 3])" \
    "widget_control, t, $kw = 100000000L" \
    "widget_control, t, get_value = v" \
    "print, 'value ', strjoin(strtrim(size(v, /dimensions), 2), ' '), ' ', strtrim(fix(v[2, 1]), 2)" \
    "print, 'widths', n_elements(widget_info(t, /column_widths))" \
    "print, 'heights', n_elements(widget_info(t, /row_heights))" \
    "print, 'colour', widget_info(t, /table_background_color, use_table_select = [2, 1, 2, 1])" \
    "widget_control, t, $kw = $small" \
    "print, 'grown', n_elements(widget_info(t, /column_widths)), n_elements(widget_info(t, /row_heights))")
  expect "$kw: the error" '^% Unable to allocate memory: ' "$out"
  expect "$kw: value kept" '^value 3 2 5$' "$out"
  expect "$kw: columns kept" '^widths +3$' "$out"
  expect "$kw: rows kept" '^heights +2$' "$out"
  expect "$kw: attributes kept" '^colour +1 +2 +3$' "$out"
  expect "$kw: a later size works" "^grown +${entry#*|}$" "$out"
done
finish
