#!/usr/bin/env bash
# SET_VALUE of a bitmap file that cannot be read: the message is printed and
# the button stays a text button labelled with the name, whose value reads.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY

out=$(session "b = widget_base() & x = widget_button(b, value = 'x')" \
  "widget_control, x, set_value = 'no_such_bitmap_file', /bitmap" \
  "widget_control, x, get_value = v & print, 'label:', v" \
  "exit")
expect "missing bitmap file" "^% Can't open bitmap file: no_such_bitmap_file$" "$out"
expect "the name is the label" '^label: ?no_such_bitmap_file$' "$out"
finish
