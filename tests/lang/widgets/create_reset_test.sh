#!/usr/bin/env bash
# Widget ids start at 1 in a new session and again after .reset_session,
# which destroys every widget; a refused creation in between uses no id.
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
finish
