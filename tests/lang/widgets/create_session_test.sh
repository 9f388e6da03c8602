#!/usr/bin/env bash
# Widget ids start at 1 in a new session and again after .reset_session,
# which destroys every widget; a refused creation in between uses no id.
# A modal base with MAP=0, a bitmap button or an icon whose file cannot be
# read only get a message: the widget is made (a text button).
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY

out=$(session "b = widget_base(/column) & print, 'first', b" \
  "print, 'second', widget_button(b, value = 'x')" \
  "r = widget_button(b, xsize = -1)" \
  "print, 'third', widget_label(b, value = 'y')" \
  ".reset_session" \
  "print, 'after reset', widget_base()" \
  "print, 'next', widget_base()" \
  "exit")
expect "first id" '^first +1$' "$out"
expect "second id" '^second +2$' "$out"
expect "refusal" '^% WIDGET_BUTTON: Illegal keyword value for XSIZE\.$' "$out"
expect "no id used by the refusal" '^third +3$' "$out"
expect "ids from 1 after .reset_session" '^after reset +1$' "$out"
expect "and on" '^next +2$' "$out"
# A modal base cannot be created unmapped: the message is printed and the
# base is made all the same.
out=$(session "b = widget_base()" \
  "m = widget_base(group_leader = b, /modal, map = 0) & print, 'modal', m" \
  "print, 'then', widget_base(group_leader = b, /floating, map = 0)" \
  "exit")
expect "modal and MAP=0: the message" '^% WIDGET_BASE: Modal widget cannot be mapped/unmapped\.$' "$out"
expect "and the base" '^modal +2$' "$out"
expect "a floating base may be unmapped" '^then +3$' "$out"
out=$(session "b = widget_base()" \
  "x = widget_button(b, value = 'no_such_file.bmp', /bitmap) & print, 'button', x" \
  "t = widget_base(bitmap = 'no_such_icon.bmp') & print, 'icon base', t" \
  "exit")
expect "missing bitmap file" "^% Can't open bitmap file: no_such_file\\.bmp$" "$out"
expect "the button is made" '^button +2$' "$out"
expect "missing icon file" '^% Warning: could not create icon from file: no_such_icon\.bmp$' "$out"
expect "the base is made" '^icon base +3$' "$out"
finish
